// Atmosphere framing: which parts of one WebSocket text message become the
// tracking id, which become messages, and which are dropped.

#include <optional>

#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

// 36 characters of hex digits and hyphens. The upper-case twin below shows that case is accepted
// and handed on unchanged.
constexpr std::string_view tracking = "0f4e2c1a-7b3d-4e5f-9a8b-1c2d3e4f5a6b";
constexpr std::string_view tracking_upper = "0F4E2C1A-7B3D-4E5F-9A8B-1C2D3E4F5A6B";
const std::string switched = R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A1"}})";
// This text is 53 characters long; the cut cases split it at 30, in the middle of the name
// "symbol".
const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1.5}]})";

struct FrameCase {
  std::string name;
  std::string text;
  // nullopt means that no part qualified as a tracking id.
  std::optional<std::string> tracking_id;
  std::vector<std::string> kinds;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

// The messages are compared by kind and in order, so a dropped part shows up as a missing entry.
TEST_P(FrameTest, SplitsPartsIntoTrackingIdAndMessages) {
  const FrameCase& c = GetParam();
  const types::AtmosphereFrame frame = types::parse_atmosphere_frame(c.text);
  EXPECT_EQ(frame.tracking_id, c.tracking_id);
  std::vector<std::string> kinds;
  for (const auto& m : frame.messages) kinds.push_back(kind(m));
  EXPECT_EQ(kinds, c.kinds);
}

// As long as a tracking id, but made of decimal digits alone, which makes it a length prefix and
// not an id.
const std::string digits36(36, '7');

// Length prefixes are skipped, not checked: "12|" in front of the 53-character quote does no harm.
// After the first tracking id a second one is dropped and becomes no message. A part is taken
// whole or not at all, so a quote followed by " x" is lost, while surrounding white space is fine.
// An envelope with a good type and a bad body is still a message, of kind Unhandled; one without a
// type is dropped.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{"LengthPrefixAndTrackingId", "36|" + std::string(tracking) + "|", std::string(tracking), {}},
        FrameCase{"UpperCaseTrackingId", std::string(tracking_upper), std::string(tracking_upper), {}},
        FrameCase{"ThirtySixDecimalDigitsAreALengthPrefix", "36|" + digits36 + "|", std::nullopt, {}},
        FrameCase{"OnlyTheFirstTrackingIdCounts",
                  std::string(tracking) + "|" + std::string(tracking_upper) + "|" + quote,
                  std::string(tracking), {"Quotes"}},
        FrameCase{"ThirtyFiveHexBytesAreNoTrackingId", std::string(tracking.substr(1)), std::nullopt, {}},
        FrameCase{"EnvelopeWithLengthPrefix", std::to_string(quote.size()) + "|" + quote, std::nullopt,
                  {"Quotes"}},
        FrameCase{"TwoEnvelopesInOrder", switched + "|" + quote, std::nullopt, {"AccountSwitched", "Quotes"}},
        FrameCase{"TwoEnvelopesReversed", "12|" + quote + "|34|" + switched + "|", std::nullopt,
                  {"Quotes", "AccountSwitched"}},
        FrameCase{"EmptyPartsSkipped", "||" + quote + "||||" + switched + "|", std::nullopt,
                  {"Quotes", "AccountSwitched"}},
        FrameCase{"EmptyText", "", std::nullopt, {}},
        FrameCase{"OnlyBars", "|||", std::nullopt, {}},
        FrameCase{"FirstHalfOfCutJsonLost", "120|" + quote.substr(0, 30), std::nullopt, {}},
        FrameCase{"SecondHalfOfCutJsonLost", quote.substr(30), std::nullopt, {}},
        FrameCase{"NonJsonPartDropped", "hello world|" + quote, std::nullopt, {"Quotes"}},
        FrameCase{"TrailingGarbageAfterJsonDropped", quote + " x", std::nullopt, {}},
        FrameCase{"TrailingWhiteSpaceAllowed", " " + quote + " \n", std::nullopt, {"Quotes"}},
        FrameCase{"ScalarJsonDropped", "true|\"QUOTE\"", std::nullopt, {}},
        FrameCase{"EnvelopeWithoutTypeDropped", R"({"body":[]})", std::nullopt, {}},
        FrameCase{"UnknownTypeKeptAsUnhandled", R"({"type":"HEARTBEAT"})", std::nullopt, {"Unhandled"}},
        FrameCase{"BadBodyKeptAsUnhandled", R"({"type":"QUOTE","body":{}})", std::nullopt, {"Unhandled"}},
        FrameCase{"ArrayEnvelope", R"(["QUOTE",null,[{"symbol":"X"}]])", std::nullopt, {"Quotes"}}),
    CaseName{});

// A "|" inside a JSON string is part of the text, not a separator. Frames
// whose bars all lie outside strings come apart exactly as at every bar.
struct BarCase {
  std::string name;
  std::string text;
  std::vector<std::string> messages;  // kind, and the account id or type where it has one
};

// The kind alone would not show whether a bar inside a string survived, so the text that contained
// it is added for the two kinds the cases use.
std::string describe(const types::DxTradeMessage& m) {
  if (const auto* to = std::get_if<message::AccountSwitched>(&m)) {
    return "AccountSwitched " + to->account_id;
  }
  if (const auto* unhandled = std::get_if<message::Unhandled>(&m)) return "Unhandled " + unhandled->type;
  return kind(m);
}

// The argument is raw JSON and is pasted in as it stands. Callers supply the quotes and escapes,
// which also lets one case pass a string that is not closed.
std::string switched_to(const std::string& account_json) {
  return R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":)" + account_json + "}}";
}

class BarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarTest, OnlyBarsOutsideJsonStringsSeparateParts) {
  const types::AtmosphereFrame frame = types::parse_atmosphere_frame(GetParam().text);
  std::vector<std::string> messages;
  for (const auto& m : frame.messages) messages.push_back(describe(m));
  EXPECT_EQ(messages, GetParam().messages);
}

// In "say \"x|y\" |\\" the escaped quotes must not end the string, or the bar after x would split
// it. If a string is still open when the text ends, splitting falls back to every bar: the broken
// part is lost but the complete quote after it is recovered. Bars between brackets also split, so
// {"x":| costs only itself. Once an envelope's closing brace is reached, a later stray quote does
// not open a string that protects bars.
INSTANTIATE_TEST_SUITE_P(
    Frames, BarTest,
    ::testing::Values(
        BarCase{"InTheType", R"({"type":"A|B"})", {"Unhandled A|B"}},
        BarCase{"AfterLengthPrefixesBetweenEnvelopes",
                "51|" + switched_to(R"("A|1")") + "|" + std::to_string(quote.size()) + "|" + quote + "|",
                {"AccountSwitched A|1", "Quotes"}},
        BarCase{"BesideEscapedQuotes", switched_to(R"("say \"x|y\" |\\")") + "|" + switched,
                {R"(AccountSwitched say "x|y" |\)", "AccountSwitched A1"}},
        BarCase{"OnlyBarsInTheString", switched_to(R"("||")"), {"AccountSwitched ||"}},
        BarCase{"InAMemberName", R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A2","n|b":1}})",
                {"AccountSwitched A2"}},
        BarCase{"InAnArrayEnvelope", R"(["ACCOUNT_SWITCHED",null,{"accountId":"A|3"}])",
                {"AccountSwitched A|3"}},
        BarCase{"AfterTheTrackingId", std::string(tracking) + "|" + switched_to(R"("A|4")"),
                {"AccountSwitched A|4"}},
        BarCase{"InvalidEnvelopeWithBarDropped", R"({"type":"X|Y",})" "|" + switched,
                {"AccountSwitched A1"}},
        // As at every bar: no bar here is inside a string.
        BarCase{"BarsBetweenBracketsStillSplit", R"({"x":|)" + switched + "|}", {"AccountSwitched A1"}},
        BarCase{"StringsEndWithTheirValue", R"({"type":"X"} "a|)" + switched, {"AccountSwitched A1"}},
        BarCase{"StringOpenAtTheEndSplitsAtEveryBar", R"({"type":"QUOTE","s":"open||)" + quote,
                {"Quotes"}},
        BarCase{"CutShortEnvelopeStillLost", "120|" + switched_to(R"("A|5)"), {}}),
    CaseName{});

// The table tests look at kinds; this one follows the decoded values through a frame that has
// prefix, tracking id and two envelopes.
TEST(FrameTest, MessagesCarryTheirDecodedContent) {
  const auto frame = types::parse_atmosphere_frame(
      "10|" + std::string(tracking) + "|" + switched + "|" + quote);
  // Guards the two indexed reads below, which would be undefined on a shorter list.
  ASSERT_EQ(frame.messages.size(), 2u);
  // std::get throws if the message is of another kind, which GoogleTest reports as a failure of
  // this test.
  EXPECT_EQ(std::get<message::AccountSwitched>(frame.messages[0]).account_id, "A1");
  const auto& quotes = std::get<message::Quotes>(frame.messages[1]).quotes;
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(quotes[0].symbol, "AAPL");
  EXPECT_EQ(quotes[0].bid, 1.5);
}

}  // namespace
}  // namespace dxpush_test
