// Login against the in-tree fake platform: the requests as a browser sends
// them, the failure texts, CSRF edge cases and cookies.
#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/dxtrade/handle.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::DxtradePlatform;
using testing::FakeDxtrade;
using testing::FakeDxtradeOptions;
using testing::Response;

constexpr const char* session_cookie = "DXTFID=session-9912; JSESSIONID=node01abcdef; dx-auth=tok%3Dvalue";
const std::string user_agent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

class Login : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(keyring_.store("trader", "s3cret pass")); }

  core::Result<core::BrokerSession> connect_to(FakeDxtrade& fake, std::string suffix = "",
                                               std::optional<std::string> account = std::nullopt) {
    return connect(config_for(fake.base_url() + suffix, std::move(account)), fast_timings());
  }

  PrivateKeyring keyring_;
};

TEST_F(Login, SendsTheBrowsersRequestsInOrder) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  const std::string base = fake.base_url();

  auto session = connect_to(fake, "///");
  ASSERT_TRUE(session) << session.error().display();

  const auto requests = fake.server().requests();
  ASSERT_EQ(requests.size(), 4u);

  const Fields document = {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"Sec-CH-UA", chrome_ua},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(headers_named(requests[0], document), document);
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_EQ(requests[0].header("User-Agent"), user_agent);

  Fields login = rest_headers(base, "DXTFID=page-7731", "", "");
  std::erase_if(login, [](const auto& h) {
    return h.first == "X-CSRF-Token" || h.first == "X-Atmosphere-tracking-id";
  });
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/api/auth/login");
  EXPECT_EQ(headers_named(requests[1], rest_headers(base, "", "", "")), login);
  EXPECT_EQ(requests[1].body, R"({"password":"s3cret pass","username":"trader"})");
  EXPECT_EQ(requests[1].header("User-Agent"), user_agent);

  EXPECT_TRUE(requests[2].websocket_upgrade);
  EXPECT_EQ(requests[2].header("Cookie"), session_cookie);

  Fields switch_headers = rest_headers(base, session_cookie, "4f1c2b9e-csrf-token", "");
  std::erase_if(switch_headers, [](const auto& h) { return h.first == "X-Atmosphere-tracking-id"; });
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].target, "/api/accounts/switch?accountId=DEMO-1");
  EXPECT_EQ(headers_named(requests[3], rest_headers(base, "", "", "")), switch_headers);

  EXPECT_EQ(session->state.current_account_id(), "DEMO-1");
  EXPECT_TRUE(session->state.connected);
  EXPECT_EQ(session->state.status, "Connected");
  EXPECT_EQ(session->handle->broker_name(), "dxtrade");
  auto handle = std::dynamic_pointer_cast<DxTradeHandle>(session->handle);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->base_url(), base);
  EXPECT_EQ(handle->csrf_token(), "4f1c2b9e-csrf-token");
  EXPECT_EQ(handle->tracking_id(), "6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c");
  EXPECT_EQ(handle->account_id(), "DEMO-1");
  EXPECT_EQ(handle->cookie_header(),
            "DXTFID=session-9912; JSESSIONID=node01abcdef; dx-account=DEMO-1; dx-auth=tok%3Dvalue");
}

TEST_F(Login, RefusalShowsTheAnswerPrettyAndSorted) {
  ASSERT_TRUE(keyring_.store("trader", "wrong"));
  FakeDxtrade fake;
  auto session = connect_to(fake);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(),
            "login failed: Login failed: {\n"
            "  \"loginInfoTO\": {\n"
            "    \"errorCode\": \"BAD_CREDENTIALS\",\n"
            "    \"successful\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(fake.server().requests().size(), 2u);  // no push channel after a refusal
}

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  core::Error::Kind kind;
  const char* text_start;  // of the display text; "{url}" stands for the login URL
  bool cut = false;        // the quoted server text ends in the cut mark
};

void PrintTo(const AnswerCase& test_case, std::ostream* os) { *os << test_case.name; }

class LoginAnswer : public Login, public ::testing::WithParamInterface<AnswerCase> {};

// However large or deep the answer, the error quotes at most a screenful of it.
constexpr std::size_t longest_error_text = 2200;

TEST_P(LoginAnswer, EndsWithAClearError) {
  FakeDxtrade fake;
  const auto& param = GetParam();
  fake.server().route("POST", "/api/auth/login", [&](const testing::Request&) {
    return Response::text(param.status, param.body, "application/json");
  });
  auto session = connect_to(fake);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, param.kind);
  std::string expected = param.text_start;
  if (auto at = expected.find("{url}"); at != std::string::npos) {
    expected.replace(at, 5, fake.base_url() + "/api/auth/login");
  }
  const std::string display = session.error().display();
  EXPECT_EQ(display.substr(0, expected.size()), expected) << display.substr(0, 300);
  EXPECT_LE(display.size(), longest_error_text);
  EXPECT_EQ(display.ends_with(" [… cut]"), param.cut) << display.substr(0, 300);
}

std::string nested_arrays(std::size_t depth, const std::string& inside = "") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

std::string many_zeros(std::size_t count) {
  std::string list = "0";
  for (std::size_t i = 1; i < count; ++i) list += ",0";
  return list;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginAnswer,
    ::testing::Values(
        AnswerCase{"successful_as_string", 200, R"({"loginInfoTO":{"successful":"true"}})",
                   core::Error::Kind::Login,
                   "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
        AnswerCase{"successful_missing", 200, R"({"loginInfo":{"successful":true}})",
                   core::Error::Kind::Login, "login failed: Login failed: {\n  \"loginInfo\": {"},
        AnswerCase{"array_answer", 200, "[true]", core::Error::Kind::Login,
                   "login failed: Login failed: [\n  true\n]"},
        AnswerCase{"html_answer", 200, "<html>maintenance</html>", core::Error::Kind::Io,
                   "IO error: Failed to read JSON: "},
        AnswerCase{"trailing_garbage", 200, R"({"loginInfoTO":{"successful":true}} x)",
                   core::Error::Kind::Io, "IO error: Failed to read JSON: "},
        AnswerCase{"empty_answer", 200, "", core::Error::Kind::Io, "IO error: Failed to read JSON: "},
        AnswerCase{"server_error", 500, "boom", core::Error::Kind::Http,
                   "HTTP error: HTTP 500 from {url}: boom"},
        // Parsing or writing this back recursively would overflow the stack.
        AnswerCase{"nested_too_deep", 200, nested_arrays(200'000), core::Error::Kind::Login,
                   "login failed: Login failed: the answer is nested deeper than 128 levels"},
        AnswerCase{"nested_at_the_limit", 200, nested_arrays(128), core::Error::Kind::Login,
                   "login failed: Login failed: [\n  [\n    [\n", true},
        AnswerCase{"nested_past_the_limit", 200, nested_arrays(129), core::Error::Kind::Login,
                   "login failed: Login failed: the answer is nested deeper than 128 levels"},
        // Its pretty form would run to twelve megabytes.
        AnswerCase{"deep_and_wide", 200, nested_arrays(120, many_zeros(50'000)),
                   core::Error::Kind::Login, "login failed: Login failed: [\n  [\n", true},
        AnswerCase{"long_refusal", 200,
                   R"({"loginInfoTO":{"successful":false,"why":")" + std::string(100'000, 'w') + "\"}}",
                   core::Error::Kind::Login,
                   "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": false,\n"
                   "    \"why\": \"www",
                   true},
        AnswerCase{"unterminated_string", 200, "\"" + std::string(100'000, 'u'), core::Error::Kind::Io,
                   "IO error: Failed to read JSON: ", true},
        AnswerCase{"long_server_error", 500, std::string(100'000, 'e'), core::Error::Kind::Http,
                   "HTTP error: HTTP 500 from {url}: eeee", true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(Login, LoginPageErrorStatusIsAnHttpError) {
  FakeDxtrade fake;
  fake.server().route("GET", "/", [](const testing::Request&) { return Response::text(503, "down"); });
  auto session = connect_to(fake, "/");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(), "HTTP error: HTTP 503 from " + fake.base_url() + ": down");
}

TEST_F(Login, UnreachableServerCarriesTheClientsDescription) {
  std::string base;
  {
    FakeDxtrade gone;
    base = gone.base_url();
  }
  auto session = connect(config_for(base, std::nullopt), fast_timings());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, core::Error::Kind::Http);
  EXPECT_FALSE(session.error().message.empty());
}

TEST_F(Login, MissingCredentialsStopBeforeAnyRequest) {
  PrivateKeyring empty;  // replaces the store with a keyring holding nothing
  FakeDxtrade fake;
  auto session = connect_to(fake);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, core::Error::Kind::Config);
  EXPECT_TRUE(fake.server().requests().empty());
}

struct CsrfPageCase {
  const char* name;
  const char* page;
  const char* token;  // what later requests carry
};

void PrintTo(const CsrfPageCase& test_case, std::ostream* os) { *os << test_case.name; }

class CsrfPage : public Login, public ::testing::WithParamInterface<CsrfPageCase> {};

TEST_P(CsrfPage, LaterRequestsCarryTheScrapedToken) {
  FakeDxtradeOptions options;
  options.login_page = GetParam().page;
  options.csrf_token = GetParam().token;  // the platform accepts what the page gave
  FakeDxtrade fake(options);
  DxtradePlatform platform(fake);
  auto session = connect_to(fake);
  ASSERT_TRUE(session) << session.error().display();
  const auto switches = fake.server().requests_to("/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].header("X-CSRF-Token"), GetParam().token);
  EXPECT_EQ(std::dynamic_pointer_cast<DxTradeHandle>(session->handle)->csrf_token(),
            GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsrfPage,
    ::testing::Values(
        CsrfPageCase{"no_csrf_meta", "<html><head><title>Login</title></head></html>", ""},
        CsrfPageCase{"csrf_without_later_content", R"(<meta content="x" name="csrf"><p>)", ""},
        CsrfPageCase{"content_before_name_takes_the_next",
                     R"(<meta content="early" name="csrf"><meta name="v" content="late-token">)",
                     "late-token"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace vornix::dxtrade::test
