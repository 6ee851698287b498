// Every trading, lookup, account and short-locate request of the handle:
// exact URL, headers in order, body, and the answers and error texts.
#include <functional>
#include <limits>
#include <regex>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/auth.hpp"
#include "vornix/dxtrade/handle.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::DxtradePlatform;
using testing::FakeDxtrade;
using testing::Response;

// Used twice by the handle: as a header of the REST calls and as the ending of an order's request
// id. A close takes a random UUID for its ending instead.
constexpr const char* tracking_id = "6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c";
// Must equal the token that the fake platform's login page gives out: the handle sends the token
// it fetched there, and expect_rest_headers() compares it with this constant.
constexpr const char* csrf = "4f1c2b9e-csrf-token";
// The cookies stand in byte order of their names, capitals before small letters. That is why
// dx-account, once a switch has set it, appears between JSESSIONID and dx-auth.
constexpr const char* session_cookie = "DXTFID=session-9912; JSESSIONID=node01abcdef; dx-auth=tok%3Dvalue";

// A logged-in session without a push channel: what the REST calls need.
std::shared_ptr<DxTradeHandle> logged_in_handle(const std::string& base_url,
                                                std::optional<std::string> account,
                                                OrderHistoryDay order_history_day = {}) {
  // Both login steps work on this client and this cookie jar, and the handle then takes them over
  // by move. The session therefore has to be complete before the handle is made.
  auto client = std::make_unique<net::HttpClient>(auth::client_options());
  CookieJar cookies;
  auto token = auth::fetch_login_page(*client, base_url, cookies);
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one. After a failed fetch the code goes on with an empty token.
  EXPECT_TRUE(token);
  EXPECT_TRUE(auth::login(*client, base_url, "trader", "s3cret pass", cookies));
  return std::make_shared<DxTradeHandle>(base_url, token.value_or(""), tracking_id,
                                         std::move(client), std::move(cookies), std::move(account),
                                         std::move(order_history_day));
}

// Gives each test its own fake platform and a handle logged in to account DEMO-1. Tests make a
// call, then read what the fake recorded; the answers come from the platform object unless a test
// replaces one.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = logged_in_handle(fake_.base_url(), "DEMO-1");
    // The login has just made requests of its own. They are dropped here, so that tests can count
    // and index only the requests of the call under test.
    fake_.server().clear_requests();
  }

  std::string url(const std::string& target) const { return fake_.base_url() + target; }

  // The single request the call made, checked for the REST headers.
  testing::Request only_request() {
    // Fits only when exactly one request was made since the last clear. The count is a non-fatal
    // check because the function returns a value, so the empty case needs its own return before
    // requests[0] is read.
    const auto requests = fake_.server().requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return {};
    expect_rest_headers(requests[0]);
    return requests[0];
  }

  void expect_rest_headers(const testing::Request& request,
                           const std::string& cookie = session_cookie) const {
    // The expected list serves twice: its names choose which headers to take from the request, and
    // its values are what they must hold. Headers outside the list are ignored.
    const auto expected = rest_headers(fake_.base_url(), cookie, csrf, tracking_id);
    EXPECT_EQ(headers_named(request, expected), expected) << request.target;
  }

  // The order of these members matters. The platform is built from the fake, so the fake must be
  // declared first; destruction runs the other way, so the handle goes before the server it talks
  // to.
  FakeDxtrade fake_;
  DxtradePlatform platform_{fake_};
  std::shared_ptr<DxTradeHandle> handle_;
};

// The body with its random request id replaced by "{id}".
std::string with_id_placeholder(const std::string& body, const std::string& suffix_pattern) {
  // The suffix is used as a regular expression. A tracking id holds just hex digits and hyphens,
  // so it matches itself. An id of another form, such as one that starts with 0, is not replaced,
  // and the comparison with "{id}" then fails.
  return std::regex_replace(body, std::regex("gwt-uid-[1-9][0-9]{3}-" + suffix_pattern), "{id}");
}

constexpr const char* uuid_pattern = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

TEST_F(Requests, PlaceOrderPreChecksThenOrders) {
  // Has to exist before the call, since it collects the lines written while it is alive.
  DiagnosticCapture diagnostics;
  auto answer = handle_->place_order("AAPL", "SELL", 100, "LIMIT", 187.5, "GTC", std::nullopt, "1001");
  ASSERT_TRUE(answer) << answer.error().display();

  const auto requests = fake_.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/prospectiveMetrics/orders/single");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/api/orders/single");
  // Shows what the handle makes of its arguments: SELL 100 becomes -100, the text "1001" becomes
  // the number 1001, and the missing position effect becomes OPENING.
  const std::string expected_body =
      R"({"accountId":"DEMO-1","directExchange":false,"legs":[{"instrumentId":1001,)"
      R"("positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":187.5,)"
      R"("orderSide":"SELL","orderType":"LIMIT","quantity":-100,"requestId":"{id}","timeInForce":"GTC"})";
  for (const auto& request : requests) {
    expect_rest_headers(request);
    EXPECT_EQ(with_id_placeholder(request.body, tracking_id), expected_body);
  }
  // The placeholder above hides the ids, so the raw bodies are compared as well: the pre-check and
  // the order must carry the same random request id, which means the body is built once and sent
  // twice.
  EXPECT_EQ(requests[0].body, requests[1].body);

  // The id can't be known beforehand, so it is read from the order that was sent and then looked
  // for in the returned text.
  const std::string request_id = nlohmann::json::parse(requests[1].body)["requestId"];
  EXPECT_EQ(*answer, R"({"orderId":5001,"requestId":")" + request_id + R"("})");
  // Pins the sequence too: the payload is written before the first request, and the pre-check's
  // answer before the order goes out. The order's own answer adds no line.
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{
                "[order] payload: " + requests[1].body,
                "[order] POST " + url("/api/prospectiveMetrics/orders/single") + " (pre-check)",
                R"([order] pre-check response: {"margin":{"initialMargin":1234.5,"maintenanceMargin":987.0}})",
                "[order] POST " + url("/api/orders/single") + " (order)",
            }));
}

TEST_F(Requests, FailedPreCheckNeverStopsTheOrder) {
  // Only the pre-check's path is given a failure, so the order still meets a working platform. The
  // test then shows that the failure ends up in a log line and not in the result.
  platform_.answer_with("POST", "/api/prospectiveMetrics/orders/single", Response::text(500, "no metrics"));
  DiagnosticCapture diagnostics;
  auto answer = handle_->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt,
                                     std::nullopt);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(fake_.server().requests_to("/api/orders/single").size(), 1u);
  const auto lines = diagnostics.lines();
  ASSERT_EQ(lines.size(), 4u);
  // The third line is where a successful pre-check would show its response, so the total stays at
  // four whether the pre-check works or fails.
  EXPECT_EQ(lines[2], "[order] pre-check failed (continuing): HTTP 500 from " +
                          url("/api/prospectiveMetrics/orders/single") + ": no metrics");
}

TEST_F(Requests, RefusedOrderIsAnHttpErrorWithStatusUrlAndBody) {
  // The pre-check is left working, so the error can come only from the order's own answer.
  platform_.answer_with("POST", "/api/orders/single", Response::text(500, "order rejected"));
  auto answer = handle_->place_order("AAPL", "BUY", 1, "LIMIT", 1.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(),
            "HTTP error: HTTP 500 from " + url("/api/orders/single") + ": order rejected");
}

// A value that is not a number would go out as null: refused, nothing sent,
// no "[order]" line written.
TEST_F(Requests, OrderValuesThatAreNotNumbersAreRefusedBeforeAnythingIsSent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double quantity;
    std::optional<double> price;
    std::string error;
  };
  // The two checks differ: a quantity must be finite and above 0, while a limit price only has to
  // be finite. The price rows use quantity 1, so that the quantity check passes and the price
  // check is the one that answers. The texts are compared in full, including how nan and -inf are
  // written.
  const std::vector<Case> cases = {
      {"NaN quantity", nan, 10.0, "config error: Invalid quantity: nan (must be a finite number above 0)"},
      {"infinite quantity", inf, 10.0, "config error: Invalid quantity: inf (must be a finite number above 0)"},
      {"negative quantity", -1, 10.0, "config error: Invalid quantity: -1 (must be a finite number above 0)"},
      {"zero quantity", 0, 10.0, "config error: Invalid quantity: 0 (must be a finite number above 0)"},
      {"NaN price", 1, nan, "config error: Invalid limit price: nan (must be a finite number)"},
      {"infinite price", 1, -inf, "config error: Invalid limit price: -inf (must be a finite number)"},
  };
  DiagnosticCapture diagnostics;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = handle_->place_order("AAPL", "BUY", c.quantity, "LIMIT", c.price, "DAY", std::nullopt, "1001");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), c.error);
  }
  // Looked at once after the loop, which covers all six cases: a single pre-check sent by one of
  // them would show up here.
  EXPECT_TRUE(fake_.server().requests().empty());
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(Requests, CancelOrderEncodesItsQueryValues) {
  // Both values hold characters with a meaning in a URL. Unencoded, "chain&id=7" would end the
  // order id at "chain" and add a parameter named id. A space becomes %20, not a plus sign. The
  // account is the one passed in, not the handle's DEMO-1.
  auto answer = handle_->cancel_order("ACC 1/2", "chain&id=7");
  ASSERT_TRUE(answer) << answer.error().display();
  const auto request = only_request();
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.target, "/api/orders/cancel?accountId=ACC%201%2F2&orderChainId=chain%26id%3D7");
  EXPECT_EQ(request.body, "");
  // The answer carries the id as the caller gave it, without the URL encoding.
  EXPECT_EQ(*answer, R"({"orderChainId":"chain&id=7","status":"CANCEL_PENDING"})");
}

TEST_F(Requests, ClosePositionKeepsTheWebClientsMemberOrder) {
  auto answer = handle_->close_position("PC-1", "AAPL");
  ASSERT_TRUE(answer) << answer.error().display();
  // Also proves that a close has no pre-check: only_request() fails if a second request was made.
  const auto request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/positions/close");
  EXPECT_EQ(with_id_placeholder(request.body, uuid_pattern),
            R"({"positionKey":{"accountId":"DEMO-1","positionCode":"PC-1","symbol":"AAPL"},"requestId":"{id}"})");
  EXPECT_EQ(*answer, R"({"status":"accepted"})");
}

TEST_F(Requests, WithoutAnAccountTheBodiesSayNothingOrEmpty) {
  auto handle = logged_in_handle(fake_.base_url(), std::nullopt);
  // This second handle logged in to the same fake after SetUp() had cleared it, so the list must
  // be cleared again for the indexes below to hold.
  fake_.server().clear_requests();
  ASSERT_TRUE(handle->close_position("PC-1", "AAPL"));
  ASSERT_TRUE(handle->place_order("AAPL", "BUY", 2.5, "LIMIT", 3.0, "DAY", "CLOSING", "AB12"));
  ASSERT_TRUE(handle->request_short_locate("XYZ", 300));
  const auto requests = fake_.server().requests();
  // Three calls make four requests, because the order brings its pre-check: 0 is the close, 1 the
  // pre-check, 2 the order and 3 the short locate. Each call treats a missing account in its own
  // way: the close leaves the member out, the order writes an empty text, and the locate sends an
  // empty query value.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(with_id_placeholder(requests[0].body, uuid_pattern),
            R"({"positionKey":{"positionCode":"PC-1","symbol":"AAPL"},"requestId":"{id}"})");
  EXPECT_EQ(with_id_placeholder(requests[2].body, tracking_id),
            R"({"accountId":"","directExchange":false,"legs":[{"positionEffect":"CLOSING",)"
            R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":3.0,"orderSide":"BUY",)"
            R"("orderType":"LIMIT","quantity":2.5,"requestId":"{id}","timeInForce":"DAY"})");
  EXPECT_EQ(requests[3].target, "/api/shortlocate/issue?accountId=&symbol=XYZ&quantity=300");
}

TEST_F(Requests, SearchSymbolConvertsSuggestions) {
  auto found = handle_->search_symbol("BRK/B");
  ASSERT_TRUE(found) << found.error().display();
  const auto request = only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/suggest?text=BRK%2FB");
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0], (core::SymbolSuggest{.id = "1003",
                                              .name = "BRK/B",
                                              .description = "Berkshire Hathaway Inc. Class B",
                                              .type = "STOCK"}));
}

// One row per answer of the symbol search. A row with a count expects success and has no error
// text; a row without one expects a failure that begins with error_start.
struct AnswerCase {
  const char* name;
  Response response;
  std::optional<std::size_t> count;  // suggestions on success
  const char* error_start;           // display text start on failure; "{url}" = request URL
};

void PrintTo(const AnswerCase& test_case, std::ostream* os) { *os << test_case.name; }

// Takes the parameter through WithParamInterface because Requests is already a test fixture;
// TestWithParam would bring in ::testing::Test a second time.
class SearchAnswer : public Requests, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SearchAnswer, DecodesOrFailsClearly) {
  platform_.answer_with("GET", "/api/suggest", GetParam().response);
  auto found = handle_->search_symbol("A");
  // The success branch must return before the code below runs: success rows hold a null
  // error_start, and building a std::string from a null pointer is undefined.
  if (GetParam().count) {
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->size(), *GetParam().count);
    return;
  }
  ASSERT_FALSE(found);
  std::string expected = GetParam().error_start;
  // The table is built before a fake server exists, so its address can't be in the rows. The
  // marker is swapped for the real URL here; 5 is the length of "{url}".
  if (auto at = expected.find("{url}"); at != std::string::npos) {
    expected.replace(at, 5, url("/api/suggest?text=A"));
  }
  // Only the start is compared, so the parser's own wording after "Failed to read JSON: " may
  // change without breaking the test.
  EXPECT_TRUE(found.error().display().starts_with(expected)) << found.error().display();
}

// Shows how lenient the decoding is: a missing list counts as no suggestions, a null name and an
// unknown member are accepted, but a name of the wrong type or a bare array fails the whole
// answer. The last row nests 200,000 arrays, far beyond the limit of 128, and must come back as an
// ordinary error.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchAnswer,
    ::testing::Values(
        AnswerCase{"empty_object", Response::json("{}"), 0, nullptr},
        AnswerCase{"numeric_id", Response::json(R"({"suggests":[{"id":42,"name":null,"extra":1}]})"), 1,
                   nullptr},
        AnswerCase{"bare_array", Response::json(R"([{"id":1}])"), std::nullopt,
                   "IO error: Failed to read JSON: "},
        AnswerCase{"name_not_text", Response::json(R"({"suggests":[{"name":5}]})"), std::nullopt,
                   "IO error: Failed to read JSON: "},
        AnswerCase{"not_json", Response::text(200, "<html>"), std::nullopt,
                   "IO error: Failed to read JSON: "},
        AnswerCase{"server_error", Response::text(500, "search down"), std::nullopt,
                   "HTTP error: HTTP 500 from {url}: search down"},
        // Read with the push channel's depth limit: no stack is spent on it.
        AnswerCase{"nested_too_deep",
                   Response::json(std::string(200'000, '[') + std::string(200'000, ']')), std::nullopt,
                   "IO error: Failed to read JSON: nested deeper than 128 levels"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(Requests, SuggestionWithNumericIdGivesItsDigits) {
  platform_.answer_with("GET", "/api/suggest", Response::json(R"({"suggests":[{"id":42}]})"));
  auto found = handle_->search_symbol("X");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  // The JSON number 42 arrives as the text "42", so callers see one type of id. The missing name
  // stays an empty optional and doesn't become an empty text.
  EXPECT_EQ((*found)[0].id, "42");
  EXPECT_FALSE((*found)[0].name);
}

TEST_F(Requests, InstrumentInfo) {
  auto instrument = handle_->get_instrument_info("BRK/B");
  ASSERT_TRUE(instrument) << instrument.error().display();
  // Must come before the lookups further down, because it demands that just one request has been
  // recorded so far.
  const auto request = only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/instruments/info?symbol=BRK%2FB&timezoneOffset=-300&withExDividends=true");
  EXPECT_EQ(instrument->id, "1003");
  EXPECT_EQ(instrument->symbol, "BRK/B");
  EXPECT_EQ(instrument->precision, 2);

  auto unknown = handle_->get_instrument_info("ZZZ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(),
            "HTTP error: HTTP 404 from " +
                url("/api/instruments/info?symbol=ZZZ&timezoneOffset=-300&withExDividends=true") +
                ": unknown symbol ZZZ");

  // Replaces the platform's answer for this path, so it stands after the checks that need the real
  // lookup. The answer is valid JSON with a number where text is expected, and it fails in the
  // same way as unreadable JSON.
  platform_.answer_with("GET", "/api/instruments/info", Response::json(R"({"symbol":7})"));
  auto wrong_shape = handle_->get_instrument_info("AAPL");
  ASSERT_FALSE(wrong_shape);
  EXPECT_TRUE(wrong_shape.error().display().starts_with("IO error: Failed to read JSON: "));
}

TEST_F(Requests, SwitchAccountSendsTheSwitchHeadersAndTakesTheCookies) {
  ASSERT_TRUE(handle_->switch_account("DEMO-2"));
  const auto requests = fake_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/accounts/switch?accountId=DEMO-2");
  EXPECT_EQ(requests[0].body, "");
  // The switch is the one call here that must go without the tracking header, so that header is
  // taken out of the expected list.
  auto expected = rest_headers(fake_.base_url(), session_cookie, csrf, "");
  std::erase_if(expected, [](const auto& h) { return h.first == "X-Atmosphere-tracking-id"; });
  // The unshortened list supplies the names to look for, tracking header included; its empty
  // values play no part. If the request did carry that header, it would be found and the
  // comparison would fail.
  EXPECT_EQ(headers_named(requests[0], rest_headers(fake_.base_url(), "", "", "")), expected);
  EXPECT_EQ(handle_->account_id(), "DEMO-2");

  // Later requests carry the cookie that the switch answer set, and the new account.
  fake_.server().clear_requests();
  // A short locate puts the account in its URL and sends the cookies, so one request shows both
  // effects of the switch.
  ASSERT_TRUE(handle_->request_short_locate("XYZ", 1));
  const std::string switched_cookie =
      "DXTFID=session-9912; JSESSIONID=node01abcdef; dx-account=DEMO-2; dx-auth=tok%3Dvalue";
  const auto later = fake_.server().requests();
  ASSERT_EQ(later.size(), 1u);
  expect_rest_headers(later[0], switched_cookie);
  EXPECT_EQ(later[0].target, "/api/shortlocate/issue?accountId=DEMO-2&symbol=XYZ&quantity=1");
}

TEST_F(Requests, RefusedSwitchStillSetsTheAccount) {
  DiagnosticCapture diagnostics;
  // A 400 from the server still counts as success here: the refusal only reaches the log, and the
  // handle goes on with GHOST. This differs from a switch that gets no answer at all, which fails
  // and keeps the old account.
  ASSERT_TRUE(handle_->switch_account("GHOST"));
  EXPECT_EQ(handle_->account_id(), "GHOST");
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{
                R"([auth] switch_account got 400 for account GHOST: {"error":"unknown account GHOST"})"});
}

TEST_F(Requests, QuoteSubscriptionSendsBothBodies) {
  ASSERT_TRUE(handle_->subscribe_quotes({"AAPL", "BRK/B"}));
  // An empty list is not skipped: it sends the same two requests with empty arrays. That makes
  // four in total, two per call, with the instrument subscription ahead of the market data.
  ASSERT_TRUE(handle_->subscribe_quotes({}));
  const auto requests = fake_.server().requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::vector<std::tuple<std::string, std::string>> expected = {
      {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","BRK/B"]})"},
      {"/api/marketdata", R"({"symbolsToAdd":["AAPL","BRK/B"],"symbolsToRemove":[]})"},
      {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":[]})"},
      {"/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].target, std::get<0>(expected[i]));
    EXPECT_EQ(requests[i].body, std::get<1>(expected[i]));
    expect_rest_headers(requests[i]);
  }
}

// The quotes kept for the book: each call subscribes only the symbols that
// joined since the call before, in the web client's body (symbolsToRemove
// empty); a symbol that left and comes back has joined again, and one whose
// subscription the platform refused is asked for at the next call.
TEST_F(Requests, KeptQuotesSubscribeOnlyTheSymbolsThatJoined) {
  // Reads and clears in one step, so each use returns only what was sent since the use before. The
  // check that nothing was sent relies on that clearing as well.
  const auto market_data_bodies = [&] {
    std::vector<std::string> bodies;
    for (const auto& request : fake_.server().requests_to("/api/marketdata")) bodies.push_back(request.body);
    fake_.server().clear_requests();
    return bodies;
  };
  using Bodies = std::vector<std::string>;
  ASSERT_TRUE(handle_->keep_quotes({"AAPL", "MSFT"}));
  EXPECT_EQ(market_data_bodies(), Bodies{R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})"});
  // AAPL has left and TSLA has joined. Only TSLA is sent; the platform isn't told about AAPL, as
  // symbolsToRemove stays empty.
  ASSERT_TRUE(handle_->keep_quotes({"TSLA", "MSFT"}));
  EXPECT_EQ(market_data_bodies(), Bodies{R"({"symbolsToAdd":["TSLA"],"symbolsToRemove":[]})"});
  // The same two symbols in another order: what counts is membership, not position.
  ASSERT_TRUE(handle_->keep_quotes({"MSFT", "TSLA"}));
  EXPECT_TRUE(fake_.server().requests().empty()) << "nothing joined: nothing is sent";
  // AAPL was subscribed by the first call, but leaving made the handle forget it, so it is asked
  // for again.
  ASSERT_TRUE(handle_->keep_quotes({"MSFT", "TSLA", "AAPL"}));
  EXPECT_EQ(market_data_bodies(), Bodies{R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})"});

  fake_.server().force_answer("PUT", "/api/marketdata", Response::text(500, "busy"));
  // The call succeeds although the platform answers 500. The refusal shows only in the next call,
  // which sends NVDA again along with the new AMZN; the three symbols accepted earlier are not
  // repeated.
  ASSERT_TRUE(handle_->keep_quotes({"MSFT", "TSLA", "AAPL", "NVDA"}));
  EXPECT_EQ(market_data_bodies(), Bodies{R"({"symbolsToAdd":["NVDA"],"symbolsToRemove":[]})"});
  fake_.server().stop_forcing("PUT", "/api/marketdata");
  ASSERT_TRUE(handle_->keep_quotes({"MSFT", "TSLA", "AAPL", "NVDA", "AMZN"}));
  EXPECT_EQ(market_data_bodies(), Bodies{R"({"symbolsToAdd":["NVDA","AMZN"],"symbolsToRemove":[]})"});
}

TEST_F(Requests, OrderHistoryPostsTheRange) {
  ASSERT_TRUE(handle_->request_order_history(0, 1700000000000));
  const auto request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/orders/historyToOrders?from=0&to=1700000000000");
  EXPECT_EQ(request.body, "");
  platform_.answer_with("POST", "/api/orders/historyToOrders", Response::text(500, "x"));
  // The call returns success even on a 500, and a negative start is passed on without an error.
  // The orders themselves are not part of this call's result.
  EXPECT_TRUE(handle_->request_order_history(-5, 5));
}

TEST_F(Requests, ShortLocates) {
  // None of the three calls names an account; the handle adds its own DEMO-1 to each URL.
  ASSERT_TRUE(handle_->request_short_locate("XYZ", 300));
  ASSERT_TRUE(handle_->accept_short_locate("SL-1"));
  ASSERT_TRUE(handle_->decline_short_locate("SL-1"));
  const auto requests = fake_.server().requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::vector<std::string> targets = {
      "/api/shortlocate/issue?accountId=DEMO-1&symbol=XYZ&quantity=300",
      "/api/shortlocate/accept?accountId=DEMO-1&locateId=SL-1",
      "/api/shortlocate/decline?accountId=DEMO-1&locateId=SL-1",
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, targets[i]);
    EXPECT_EQ(requests[i].body, "");
    expect_rest_headers(requests[i]);
  }
}

TEST_F(Requests, ShortLocateFailuresNameTheStep) {
  auto accept = handle_->accept_short_locate("nope 1");
  ASSERT_FALSE(accept);
  // The failed step's name is placed between the "HTTP error: " prefix and the usual status, URL
  // and body. The URL shows the id encoded as nope%201, while the server's own text has it
  // decoded.
  EXPECT_EQ(accept.error().display(),
            "HTTP error: Short locate accept failed: HTTP 404 from " +
                url("/api/shortlocate/accept?accountId=DEMO-1&locateId=nope%201") +
                ": locate not found: nope 1");
  auto decline = handle_->decline_short_locate("nope");
  ASSERT_FALSE(decline);
  EXPECT_TRUE(decline.error().display().starts_with("HTTP error: Short locate decline failed: HTTP 404"));
  platform_.answer_with("POST", "/api/shortlocate/issue", Response::text(500, "no borrow"));
  auto issue = handle_->request_short_locate("XYZ", 5);
  ASSERT_FALSE(issue);
  EXPECT_EQ(issue.error().display(),
            "HTTP error: Short locate issue failed: HTTP 500 from " +
                url("/api/shortlocate/issue?accountId=DEMO-1&symbol=XYZ&quantity=5") + ": no borrow");
}

TEST_F(Requests, PositionsAndOrdersComeFromThePushChannel) {
  auto positions = handle_->get_positions();
  auto orders = handle_->get_orders();
  // The results have two layers. The outer one says that the call worked; the inner optional is
  // empty, which tells the caller that no list is returned here, as opposed to an empty list.
  ASSERT_TRUE(positions && orders);
  EXPECT_FALSE(*positions);
  EXPECT_FALSE(*orders);
  EXPECT_TRUE(fake_.server().requests().empty());
}

TEST(UnreachableServer, ErrorsAndSilentSuccesses) {
  // Declared outside the block so that it outlives the server. The login needs the server running;
  // when the block ends the fake is destroyed, and the later calls find nobody at that address.
  std::shared_ptr<DxTradeHandle> handle;
  {
    FakeDxtrade gone;
    DxtradePlatform platform(gone);
    handle = logged_in_handle(gone.base_url(), "DEMO-1");
  }
  // Subscriptions and history only ask for pushes: they succeed regardless.
  EXPECT_TRUE(handle->subscribe_quotes({"AAPL"}));
  EXPECT_TRUE(handle->request_order_history(0, 1));
  // A switch without an answer fails and keeps the account.
  auto switched = handle->switch_account("DEMO-2");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().kind, core::Error::Kind::Http);
  EXPECT_EQ(handle->account_id(), "DEMO-1");
  auto cancelled = handle->cancel_order("DEMO-1", "1");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, core::Error::Kind::Http);
  auto issue = handle->request_short_locate("XYZ", 1);
  ASSERT_FALSE(issue);
  // Reads the bare message, which lacks the "HTTP error: " prefix that display() puts in front.
  EXPECT_TRUE(issue.error().message.starts_with("Short locate issue failed: "));
}

}  // namespace
}  // namespace vornix::dxtrade::test

namespace vornix::dxtrade::test {
namespace {

// An expired session: the platform answers 401 (or 403) to the session's
// cookies. The handle logs in once more with the stored credentials, back to
// its account. A pre-check, which changes nothing, is then made once more and
// the order goes out once with the new session. An order or a close answered
// 401/403 itself is never sent again: the server may have booked it before
// the answer (a proxy that answers for an ended session), so the handle asks
// for the day's order history and the trader learns that its state is
// unknown. A failure that is not 401/403 leaves the call's own error.
enum class Outcome { Accepted, StateUnknown, OwnError };

// One way for a session to fail, with the result the caller must see and the number of requests
// the platform must have received. The counts matter as much as the result: an order sent twice
// could still return a success.
struct ExpiryCase {
  const char* name;
  // Sets the fault up before the call.
  std::function<void(FakeDxtrade&)> arrange;
  bool close = false;    // close_position instead of place_order
  bool cookies = true;   // whether the handle holds session cookies
  Outcome outcome;
  std::size_t sent;      // orders or closes that reached the platform
  std::size_t logins;    // after the handle's own first one
  // Requests for the day's order history. One is expected when the state is unknown and the new
  // login worked, otherwise none.
  std::size_t histories;
};

void PrintTo(const ExpiryCase& c, std::ostream* out) { *out << c.name; }

class ExpiredSession : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiredSession, NeverSendsAnOrderOrACloseTwice) {
  const ExpiryCase& c = GetParam();
  PrivateKeyring keyring;
  // The renewed login takes its user and password from here. They are stored for the row without
  // cookies too, so in that row it is the missing session that prevents a login, not missing
  // credentials.
  ASSERT_TRUE(keyring.store("trader", "s3cret pass"));
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  // A fixed day in place of the real one, so the history request's URL can be compared exactly.
  const OrderHistoryDay today = [] { return std::pair<std::int64_t, std::int64_t>{1700000000000, 1700050000000}; };
  // The handle without cookies is built directly and never logs in; it gets the constant token and
  // an empty jar.
  auto handle = c.cookies ? logged_in_handle(fake.base_url(), "DEMO-2", today)
                          : std::make_shared<DxTradeHandle>(fake.base_url(), csrf, tracking_id,
                                                            std::make_unique<net::HttpClient>(auth::client_options()),
                                                            CookieJar{}, "DEMO-2", today);
  fake.server().clear_requests();
  // Comes after the login and the clearing. A fault set up earlier, such as the login answering
  // 503, would already break the handle's first login, and requests from that login would spoil
  // the counts.
  c.arrange(fake);
  DiagnosticCapture diagnostics;  // the "[order]" lines stay off the test's output

  auto answer = c.close ? handle->close_position("PC-1", "AAPL")
                        : handle->place_order("AAPL", "BUY", 1, "LIMIT", 1.0, "DAY", std::nullopt, std::nullopt);

  switch (c.outcome) {
    case Outcome::Accepted:
      EXPECT_TRUE(answer) << answer.error().display();
      break;
    case Outcome::StateUnknown:
      ASSERT_FALSE(answer);
      // A kind of its own, so that a caller can tell "may have been booked" from a plain refusal
      // and doesn't simply try again.
      EXPECT_EQ(answer.error().kind, core::Error::Kind::OrderStateUnknown);
      EXPECT_EQ(answer.error().display(),
                "Order state unknown after the session expired — check the orders table");
      break;
    case Outcome::OwnError:
      ASSERT_FALSE(answer);
      // One prefix for either status class, since the rows that end here include a 500 and a call
      // made without any session.
      EXPECT_TRUE(answer.error().display().starts_with("HTTP error: HTTP 4") ||
                  answer.error().display().starts_with("HTTP error: HTTP 5"))
          << answer.error().display();
      break;
  }
  EXPECT_EQ(fake.server().requests_to(c.close ? "/api/positions/close" : "/api/orders/single").size(), c.sent);
  EXPECT_EQ(fake.server().requests_to("/api/auth/login").size(), c.logins);
  const auto histories = fake.server().requests_to("/api/orders/historyToOrders");
  ASSERT_EQ(histories.size(), c.histories);
  if (c.histories == 1) {
    // The range is the pair given by the handle's day function, passed on unchanged.
    EXPECT_EQ(histories[0].target, "/api/orders/historyToOrders?from=1700000000000&to=1700050000000");
  }
  // Both conditions mean that the new login succeeded, and only then is there a switch to look
  // for. The row whose login fails is left out by its history count of 0.
  if (c.outcome == Outcome::Accepted || c.histories == 1) {
    const auto switches = fake.server().requests_to("/api/accounts/switch");
    ASSERT_EQ(switches.size(), 1u) << "the new login goes back to the account";
    EXPECT_NE(switches[0].target.find("accountId=DEMO-2"), std::string::npos) << switches[0].target;
  }
}

// Fails this one path and leaves the session itself valid. With the order's path, the pre-check
// still passes and the order is the first to meet the 401; expire_session() would let the
// pre-check meet it first.
void answer_401(FakeDxtrade& fake, const char* path) {
  fake.server().force_answer("POST", path, Response::text(401, "session expired"));
}

// The numbers are orders or closes sent, logins and history requests. In the first row the
// pre-check meets the expired session, a login follows and the order goes out once: 1, 1, 0. The
// same expiry hits a close directly, because it has no pre-check; it may have been booked, so the
// state is unknown and the history is asked for: 1, 1, 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpiredSession,
    ::testing::Values(
        ExpiryCase{"ThePreCheckFindsItAndTheOrderGoesOnceWithTheNewLogin",
                   [](FakeDxtrade& fake) { fake.expire_session(); }, false, true, Outcome::Accepted, 1, 1, 0},
        ExpiryCase{"AnOrderAnswered401IsNotSentAgain",
                   [](FakeDxtrade& fake) { answer_401(fake, "/api/orders/single"); }, false, true,
                   Outcome::StateUnknown, 1, 1, 1},
        ExpiryCase{"AnOrderAnswered403IsNotSentAgain",
                   [](FakeDxtrade& fake) {
                     // A 403 must lead to the same steps and counts as a 401.
                     fake.server().force_answer("POST", "/api/orders/single", Response::text(403, "forbidden"));
                   },
                   false, true, Outcome::StateUnknown, 1, 1, 1},
        ExpiryCase{"ACloseAnswered401IsNotSentAgain", [](FakeDxtrade& fake) { fake.expire_session(); }, true, true,
                   Outcome::StateUnknown, 1, 1, 1},
        ExpiryCase{"ANewLoginThatFailsAsksForNoHistory",
                   [](FakeDxtrade& fake) {
                     // Two faults together: the order is answered 401 and the login that follows
                     // gets a 503. The login is tried once, no history is asked for without a
                     // session, and the caller still hears that the state is unknown rather than
                     // the login's error.
                     answer_401(fake, "/api/orders/single");
                     fake.server().force_answer("POST", "/api/auth/login", Response::text(503, "down"));
                   },
                   false, true, Outcome::StateUnknown, 1, 1, 0},
        ExpiryCase{"AnOtherRefusalIsTheCallsOwnError",
                   [](FakeDxtrade& fake) {
                     // A 500 says nothing about the session, so no login is tried and the caller
                     // gets the order's own error text.
                     fake.server().force_answer("POST", "/api/orders/single", Response::text(500, "order rejected"));
                   },
                   false, true, Outcome::OwnError, 1, 0, 0},
        ExpiryCase{"WithoutSessionCookiesThereIsNoSessionToRenew",
                   [](FakeDxtrade& fake) { fake.expire_session(); }, false, false, Outcome::OwnError, 1, 0, 0}),
    [](const ::testing::TestParamInfo<ExpiryCase>& case_info) { return std::string(case_info.param.name); });

// Any other REST call is made once more after the new login, too.
TEST(ExpiredSessionCalls, ACancelIsMadeOnceMoreAfterANewLogin) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.store("trader", "s3cret pass"));
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto handle = logged_in_handle(fake.base_url(), "DEMO-1");
  fake.server().clear_requests();
  // Ends the session after the login, so the cancel is the first call to notice it.
  fake.expire_session();

  auto answer = handle->cancel_order("DEMO-1", "7001");

  ASSERT_TRUE(answer) << answer.error().display();
  // Two requests: the one refused for the expired session and one repeat after the login. An order
  // in the same position must show 1 here, so the repeat has to stay limited to calls other than
  // orders and closes.
  EXPECT_EQ(fake.server().requests_to("/api/orders/cancel").size(), 2u);
  EXPECT_EQ(fake.server().requests_to("/api/auth/login").size(), 1u);
}

}  // namespace
}  // namespace vornix::dxtrade::test
