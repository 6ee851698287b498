// Short-locate news -> ShortLocateRequest: id choice, quantities, the status
// table and the offer defaults.

#include <regex>

#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

using vornix::core::ShortLocateRequest;
using vornix::core::ShortLocateStatus;

// Puts type and body into an envelope as raw text, so the body must be JSON already. Besides
// returning the message's request, it checks that into_broker_events gives exactly one event with
// an equal request, so each case covers both steps.
ShortLocateRequest request_of(const std::string& type, const std::string& body) {
  const auto m = message_of(R"({"type":")" + type + R"(","body":)" + body + "}");
  EXPECT_EQ(kind(m), "ShortLocateUpdate") << body;
  // EXPECT lets the function run on, and std::get would throw on another kind; an empty request is
  // returned instead, after the failure has been recorded.
  if (kind(m) != "ShortLocateUpdate") return {};
  const auto events = types::into_broker_events(m);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::ShortLocateUpdate>(events.at(0)).request, std::get<message::ShortLocateUpdate>(m).request);
  return std::get<message::ShortLocateUpdate>(m).request;
}

// In milliseconds since 1970; it is the instant 2023-11-14T22:13:20Z that the test expects.
const std::string created = R"("createdTime":1700000000000)";

struct RequestCase {
  std::string name;
  std::string type;
  std::string body;  // objects without createdTime: it is added to keep the result fixed
  ShortLocateRequest expected;
};

class ShortLocateRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ShortLocateRequestTest, Converts) {
  const RequestCase& c = GetParam();
  std::string body = c.body;
  // The member goes in just before the closing brace, so an object body must end with it. The
  // comma is left out for "{}", whose size is 2. An array body is left alone and carries its
  // creation time as its fourteenth element.
  if (body.front() == '{') body.insert(body.size() - 1, std::string(body.size() > 2 ? "," : "") + created);
  ShortLocateRequest expected = c.expected;
  expected.created_time = "2023-11-14T22:13:20Z";
  EXPECT_EQ(request_of(c.type, body), expected);
}

// The defaults describe a request without an offer. For expires_at, nullopt means no offer, while
// an empty string means an offer that named no expiry.
ShortLocateRequest req(std::string id, std::string symbol, std::string destination, std::uint64_t quantity,
                       ShortLocateStatus status, std::optional<std::string> expires_at = std::nullopt,
                       std::uint64_t available = 0, double rate_per_share = 0.0, double total_cost = 0.0) {
  ShortLocateRequest r;
  r.id = std::move(id);
  r.symbol = std::move(symbol);
  r.destination = std::move(destination);
  r.quantity = quantity;
  r.status = status;
  r.expires_at = std::move(expires_at);
  r.available_quantity = available;
  r.rate_per_share = rate_per_share;
  r.total_cost = total_cost;
  return r;
}

using S = ShortLocateStatus;

// A rate or an available quantity makes an offer; a total cost or expiry alone does not. With only
// quantity 500 and rate 0.01, the available quantity becomes 500 and the cost 500 * 0.01 = 5. In
// FullOffer the specific members win: ratePerShare 0.02 over rate 9, expiresAt over
// expirationTime, and the given cost 1.5 over 80 * 0.02 = 1.6. An expirationTime of 86400000 ms is
// one day, hence 1970-01-02.
INSTANTIATE_TEST_SUITE_P(
    News, ShortLocateRequestTest,
    ::testing::Values(
        RequestCase{"QuoteWithRequestIdRateAndQuantity", "SHORT_LOCATE_QUOTE",
                    R"({"requestId":"R1","rate":0.01,"quantity":500})",
                    req("R1", "", "", 500, S::Pending, "", 500, 0.01, 500 * 0.01)},
        RequestCase{"IdPreferredOverRequestId", "SHORT_LOCATE_UPDATE",
                    R"({"id":"I1","requestId":"R1","symbol":"GME","destination":"LOCA","status":"ACCEPTED"})",
                    req("I1", "GME", "LOCA", 0, S::Accepted)},
        RequestCase{"RequestedQuantityPreferred", "SHORT_LOCATE_STATUS",
                    R"({"id":"I","requestedQuantity":300,"quantity":100})", req("I", "", "", 300, S::Pending)},
        RequestCase{"NegativeQuantityIsZero", "SHORT_LOCATE_STATUS", R"({"id":"I","quantity":-100})",
                    req("I", "", "", 0, S::Pending)},
        RequestCase{"FullOffer", "SHORT_LOCATE_QUOTE",
                    R"({"id":"I","quantity":100,"availableQuantity":80,"rate":9,"ratePerShare":0.02,"totalCost":1.5,"expiresAt":"2024-01-01T00:00:00Z","expirationTime":0,"message":"hi"})",
                    req("I", "", "", 100, S::Pending, "2024-01-01T00:00:00Z", 80, 0.02, 1.5)},
        RequestCase{"OfferFromAvailableQuantityOnly", "SHORT_LOCATE_QUOTE",
                    R"({"id":"I","availableQuantity":40,"expirationTime":86400000})",
                    req("I", "", "", 0, S::Pending, "1970-01-02T00:00:00Z", 40, 0.0, 0.0)},
        RequestCase{"OfferCostFromAvailableTimesRate", "SHORT_LOCATE_QUOTE",
                    R"({"id":"I","availableQuantity":40,"ratePerShare":0.5})",
                    req("I", "", "", 0, S::Pending, "", 40, 0.5, 20.0)},
        RequestCase{"NoOfferWithoutRateOrAvailable", "SHORT_LOCATE_QUOTE",
                    R"({"id":"I","totalCost":5,"expiresAt":"E"})", req("I", "", "", 0, S::Pending)},
        RequestCase{"ArrayForm", "SHORT_LOCATE_REQUEST", R"(["I",null,"AMC",10,null,"LOCB","QUOTED",null,null,null,null,null,null,1700000000000])",
                    req("I", "AMC", "LOCB", 10, S::Quoted)}),
    CaseName{});

struct StatusCase {
  std::string text;
  ShortLocateStatus status;
};

class ShortLocateStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The text is pasted between quotation marks unescaped, so a case must not contain quotes or
// backslashes. No createdTime is given, so the status alone is compared.
TEST_P(ShortLocateStatusTest, MapsTheStatusText) {
  const auto request = request_of("SHORT_LOCATE_STATUS", R"({"id":"1","status":")" + GetParam().text + R"("})");
  EXPECT_EQ(request.status, GetParam().status) << GetParam().text;
}

// Whole texts count, not beginnings: REJECTED_BY_USER is Declined but REJECTED is Failed. Case
// matters too, as "quoted" falls back to Pending like unknown and empty texts.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ShortLocateStatusTest,
    ::testing::Values(StatusCase{"PENDING", S::Pending}, StatusCase{"SUBMITTED", S::Pending},
                      StatusCase{"PROCESSING", S::Pending}, StatusCase{"QUOTED", S::Quoted},
                      StatusCase{"OFFER", S::Quoted}, StatusCase{"AVAILABLE", S::Quoted},
                      StatusCase{"ACCEPTED", S::Accepted}, StatusCase{"FILLED", S::Accepted},
                      StatusCase{"CONFIRMED", S::Accepted}, StatusCase{"DECLINED", S::Declined},
                      StatusCase{"REJECTED_BY_USER", S::Declined}, StatusCase{"EXPIRED", S::Expired},
                      StatusCase{"TIMEOUT", S::Expired}, StatusCase{"FAILED", S::Failed},
                      StatusCase{"REJECTED", S::Failed}, StatusCase{"ERROR", S::Failed},
                      StatusCase{"quoted", S::Pending}, StatusCase{"UNKNOWN", S::Pending},
                      StatusCase{"", S::Pending}),
    [](const ::testing::TestParamInfo<StatusCase>& param) {
      // GoogleTest does not accept an empty test name, so the empty status needs a word of its
      // own, and one that no other case uses.
      return param.param.text.empty() ? std::string("Empty") : param.param.text;
    });

TEST(ShortLocateTest, AllFourTypesConvert) {
  for (const char* type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"}) {
    EXPECT_EQ(request_of(type, R"({"id":"X"})").id, "X") << type;
  }
}

TEST(ShortLocateTest, MissingCreatedTimeIsNowInIsoForm) {
  const auto request = request_of("SHORT_LOCATE_UPDATE", R"({"id":"X"})");
  // The current time cannot be pinned, so only its form is checked: regex_match must cover the
  // whole string, which rules out fractions of a second and any offset other than Z.
  EXPECT_TRUE(std::regex_match(request.created_time, std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << request.created_time;
}

}  // namespace
}  // namespace dxpush_test
