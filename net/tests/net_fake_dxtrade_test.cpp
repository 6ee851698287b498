// The fake DXtrade platform that the connector tests build on: its login
// page, login and authenticated endpoints behave like the platform's.

#include <gtest/gtest.h>

#include "vornix/net/http.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::net {
namespace {

using testing::FakeDxtrade;
using testing::Request;
using testing::Response;

// The separator goes before each pair except the first, so two cookies give "a=1; b=2" and an
// empty list gives an empty string.
std::string cookie_header(const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) out += (out.empty() ? "" : "; ") + name + "=" + value;
  return out;
}

TEST(FakeDxtrade, LoginPageLoginAndGuardedEndpoint) {
  FakeDxtrade platform;
  // The guarded route is registered before any request. Its "[]" answer is what the 200 case below
  // gets past the guard.
  platform.route_authenticated("GET", "/api/positions", [](const Request&) { return Response::json("[]"); });
  HttpClient client{HttpClientOptions{.user_agent = "test"}};

  auto page = client.send("GET", platform.base_url(), {});
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_NE(page->body.find("name=\"csrf\" content=\"" + platform.options().csrf_token + "\""),
            std::string::npos);
  // The cookies of the login page are compared as a whole list, so their order counts too.
  EXPECT_EQ(page->set_cookies, platform.options().page_cookies);

  const auto& o = platform.options();
  auto bad = client.send("POST", platform.base_url() + "/api/auth/login",
                         {{"Content-Type", "application/json; charset=UTF-8"}},
                         R"({"password":"wrong","username":")" + o.username + "\"}");
  ASSERT_TRUE(bad);
  // A refused login still arrives as an answer, with the refusal in its JSON body. It must not
  // hand out session cookies, which the next check covers.
  EXPECT_NE(bad->body.find("\"successful\":false"), std::string::npos);
  EXPECT_TRUE(bad->set_cookies.empty());

  auto login = client.send("POST", platform.base_url() + "/api/auth/login",
                           {{"Content-Type", "application/json; charset=UTF-8"}},
                           R"({"password":")" + o.password + R"(","username":")" + o.username + "\"}");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body, R"({"loginInfoTO":{"successful":true}})");
  EXPECT_EQ(login->set_cookies, o.session_cookies);

  // The guard is tested with the platform's own list of expected cookies, not with those collected
  // from the answers above.
  const std::string cookies = cookie_header(platform.expected_cookies());
  struct Case {
    Headers headers;
    long status;
  };
  // Only the first case carries both the right token and the full cookies. The others change the
  // token, leave it out, or send a different cookie header, and each of these alone must lead to
  // 403.
  const std::vector<Case> cases = {
      {{{"X-CSRF-Token", o.csrf_token}, {"Cookie", cookies}}, 200},
      {{{"X-CSRF-Token", "other"}, {"Cookie", cookies}}, 403},
      {{{"Cookie", cookies}}, 403},
      {{{"X-CSRF-Token", o.csrf_token}, {"Cookie", "JSESSIONID=node01abcdef"}}, 403},
  };
  for (const auto& c : cases) {
    auto answer = client.send("GET", platform.base_url() + "/api/positions", c.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
  }
}

}  // namespace
}  // namespace vornix::net
