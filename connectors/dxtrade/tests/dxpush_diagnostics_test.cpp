// The "[ws]" diagnostic lines. VORNIX_DEBUG is read once per process, so this
// program turns it on in a global test environment before any test runs;
// every test then captures the lines through the diagnostic sink.

#include <cstdlib>

#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

// The environment only has work to do before the tests, so it has no TearDown and the variable
// stays set until the process ends.
class DebugSwitchOn : public ::testing::Environment {
 public:
  // The last argument of setenv asks it to overwrite, so a value inherited from the shell, such as
  // "0", does not survive.
  void SetUp() override {
    ::setenv("VORNIX_DEBUG", "1", 1);
    // Asking here also proves that the switch was not read earlier in the process: a value
    // remembered from before setenv would still be off, and the line comparisons below would then
    // find nothing captured.
    ASSERT_TRUE(vornix::core::debug_enabled());
  }
};

// The initialiser runs during static initialisation, which registers the environment before
// RUN_ALL_TESTS starts. GoogleTest takes ownership of the pointer, so it must not be deleted here.
// The variable exists only to give the call a place at namespace scope.
[[maybe_unused]] const auto* const debug_switch = ::testing::AddGlobalTestEnvironment(new DebugSwitchOn);

struct LinesCase {
  std::string name;
  std::string frame;
  std::vector<std::string> lines;  // from parsing the frame and converting every message
};

class DiagnosticLinesTest : public ::testing::TestWithParam<LinesCase> {};

// The capture has to exist before the frame is parsed, because parsing already writes lines. With
// several messages, the lines from parsing the whole frame come first and the conversion lines
// follow, since the loop starts after parsing returns. Order and count both matter in the vector
// comparison.
TEST_P(DiagnosticLinesTest, WritesExactLines) {
  CapturedLines captured;
  auto frame = types::parse_atmosphere_frame(GetParam().frame);
  for (auto& m : frame.messages) types::into_broker_events(std::move(m));
  EXPECT_EQ(captured.lines, GetParam().lines);
}

// 250 characters, so that the cut at 200 is visible while the reported length stays 250.
const std::string long_text(250, 'z');
// The leading "{" sends the part to the envelope reader rather than to the non-JSON line. With 351
// characters it is longer than the 300 that line keeps.
const std::string long_json = "{" + std::string(350, ' ');  // cut JSON beginning with "{"

// Bodies are printed as compact JSON with sorted names, so {"b":[1,2],"a":"x"} comes out as
// {"a":"x","b":[1,2]}. The non-JSON line counts bytes but cuts characters: two two-byte letters
// and an "x" are reported as 5 chars. A refused ORDERS body leaves four lines in this order: got
// message, raw body, failure, unhandled. Metrics without allMetrics skip the failure line, because
// that body is read without error and is merely not usable.
INSTANTIATE_TEST_SUITE_P(
    Lines, DiagnosticLinesTest,
    ::testing::Values(
        LinesCase{"TrackingIdAndPrefixesAreSilent", "36|0f4e2c1a-7b3d-4e5f-9a8b-1c2d3e4f5a6b|", {}},
        LinesCase{"GotMessageWithStringAccount",
                  R"({"type":"QUOTE","accountId":"A1","body":[]})",
                  {R"([ws] Got message type=QUOTE accountId="A1")"}},
        LinesCase{"GotMessageWithNumberAndNull",
                  R"({"type":"QUOTE","accountId":12345,"body":[]}|{"type":"TRADE","body":[]})",
                  {"[ws] Got message type=QUOTE accountId=12345", "[ws] Got message type=TRADE accountId=null"}},
        LinesCase{"NonJsonPart", "hello",
                  {"[ws] Non-JSON frame part (5 chars): hello"}},
        LinesCase{"NonJsonPartCutTo200Characters", long_text,
                  {"[ws] Non-JSON frame part (250 chars): " + std::string(200, 'z')}},
        LinesCase{"NonJsonPartLengthInBytesCutInCharacters", "\xC3\xA9\xC3\xA9x",
                  {"[ws] Non-JSON frame part (5 chars): \xC3\xA9\xC3\xA9x"}},
        LinesCase{"OrdersRawBody",
                  R"({"type":"ORDERS","accountId":"A1","body":[{"orderId": 1}]})",
                  {R"([ws] Got message type=ORDERS accountId="A1")", R"([ws] ORDERS raw body: [{"orderId":1}])"}},
        LinesCase{"OrdersBadBody",
                  R"({"type":"ORDERS","body":{}})",
                  {"[ws] Got message type=ORDERS accountId=null", "[ws] ORDERS raw body: {}",
                   "[ws] Failed to parse ORDERS body: invalid type: object, expected a sequence",
                   "[ws] Unhandled message type=ORDERS body={}"}},
        LinesCase{"PositionsRawBody", R"({"type":"POSITIONS","body":[]})",
                  {"[ws] Got message type=POSITIONS accountId=null", "[ws] POSITIONS raw body: []"}},
        LinesCase{"AccountSwitched", R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"D2"}})",
                  {"[ws] Got message type=ACCOUNT_SWITCHED accountId=null", "[ws] ACCOUNT_SWITCHED to D2"}},
        LinesCase{"AccountSwitchedToEmpty", R"({"type":"ACCOUNT_SWITCHED","body":5})",
                  {"[ws] Got message type=ACCOUNT_SWITCHED accountId=null", "[ws] ACCOUNT_SWITCHED to "}},
        LinesCase{"MetricsWithoutAllMetricsHasNoFailureLine", R"({"type":"ACCOUNT_METRICS","body":{}})",
                  {"[ws] Got message type=ACCOUNT_METRICS accountId=null",
                   "[ws] Unhandled message type=ACCOUNT_METRICS body={}"}},
        LinesCase{"UnknownType", R"({"type":"PING","body":{"b":[1,2],"a":"x"}})",
                  {"[ws] Got message type=PING accountId=null",
                   R"([ws] Unhandled message type=PING body={"a":"x","b":[1,2]})"}},
        LinesCase{"UnknownTypeNullBody", R"(["PING"])",
                  {"[ws] Got message type=PING accountId=null", "[ws] Unhandled message type=PING body=null"}},
        LinesCase{"ShortLocateRawBody", R"({"type":"SHORT_LOCATE_QUOTE","body":{"id":"1","createdTime":0}})",
                  {"[ws] Got message type=SHORT_LOCATE_QUOTE accountId=null",
                   R"([ws] SHORT_LOCATE_QUOTE raw body: {"createdTime":0,"id":"1"})"}},
        LinesCase{"ShortLocateWithoutIds", R"({"type":"SHORT_LOCATE_STATUS","body":{"symbol":"X"}})",
                  {"[ws] Got message type=SHORT_LOCATE_STATUS accountId=null",
                   R"([ws] SHORT_LOCATE_STATUS raw body: {"symbol":"X"})",
                   "[ws] Failed to convert SHORT_LOCATE_STATUS body to ShortLocateRequest",
                   R"([ws] Unhandled message type=SHORT_LOCATE_STATUS body={"symbol":"X"})"}}),
    CaseName{});

// The failure lines of every decoding type: fixed text around the reader's
// own description of the failure.
TEST(DiagnosticLinesTest, FailedBodyLinesNameTheirType) {
  struct Case {
    std::string type;
    std::string body;
    // True for the types that write their raw body before decoding it, which puts one more line
    // ahead of the failure.
    bool raw_line;
  };
  // The body 1 is valid JSON but neither an object nor an array, so it gets through the envelope
  // and is refused by the decoder of each listed type. A new decoding type needs its own row here,
  // with the flag set to match its raw body line.
  for (const Case& c : std::vector<Case>{{"ORDERS", "1", true},
                                         {"POSITIONS", "1", true},
                                         {"ACCOUNTS", "1", false},
                                         {"ACCOUNT_METRICS", "1", false},
                                         {"QUOTE", "1", false},
                                         {"TRADE", "1", false},
                                         {"SUMMARY", "1", false},
                                         {"INSTRUMENTS", "1", false},
                                         {"SHORT_LOCATE_DESTINATIONS", "1", false},
                                         {"SHORT_LOCATE_UPDATE", "1", true},
                                         {"SHORT_LOCATE_QUOTE", "1", true},
                                         {"SHORT_LOCATE_STATUS", "1", true},
                                         {"SHORT_LOCATE_REQUEST", "1", true}}) {
    CapturedLines captured;
    // For the first row this builds {"type":"ORDERS","body":1}. The message is not converted to
    // events, so no "Unhandled message" line is expected below.
    const auto m = message_of(R"({"type":")" + c.type + R"(","body":)" + c.body + "}");
    EXPECT_EQ(kind(m), "Unhandled") << c.type;
    // A copy, so that the raw body line can be removed and both groups of types share the checks
    // that follow.
    std::vector<std::string> lines = captured.lines;
    if (c.raw_line) {
      // The size must be asserted before lines[0] is read; a failed ASSERT leaves the whole test,
      // so later rows are then not tried.
      ASSERT_EQ(lines.size(), 2u) << c.type;
      EXPECT_EQ(lines[0], "[ws] " + c.type + " raw body: 1");
      lines.erase(lines.begin());
    }
    ASSERT_EQ(lines.size(), 1u) << c.type;
    const std::string prefix = "[ws] Failed to parse " + c.type + " body: ";
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size()) << "the reader's description is missing";
  }
}

// The reader's wording is left open here; the fixed text before it, the marker after it and the
// cut copy of the input are what the test pins down.
TEST(DiagnosticLinesTest, BrokenEnvelopeLineIsCutTo300Characters) {
  CapturedLines captured;
  types::parse_atmosphere_frame(long_json);
  ASSERT_EQ(captured.lines.size(), 1u);
  const std::string& line = captured.lines[0];
  const std::string prefix = "[ws] Failed to parse envelope: ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string raw_marker = " | raw: ";
  // Searching from the end finds the marker that belongs to the line, as the copied input is one
  // brace and spaces and cannot contain it.
  const auto raw = line.rfind(raw_marker);
  ASSERT_NE(raw, std::string::npos);
  EXPECT_GT(raw, prefix.size()) << "the reader's description is missing";
  // The expected remainder is the brace and 299 spaces. The limit counts the raw text alone, not
  // the fixed words or the description before it.
  EXPECT_EQ(line.substr(raw + raw_marker.size()), long_json.substr(0, 300));
}

// A repeated "type" spoils the envelope instead of letting the last one win, so the frame yields
// no message and no "Got message" line.
TEST(DiagnosticLinesTest, DuplicateEnvelopeMemberIsAFailedEnvelope) {
  CapturedLines captured;
  const auto frame = types::parse_atmosphere_frame(R"({"type":"QUOTE","type":"TRADE","body":[]})");
  EXPECT_TRUE(frame.messages.empty());
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0],
            R"([ws] Failed to parse envelope: duplicate field `type` | raw: {"type":"QUOTE","type":"TRADE","body":[]})");
}

// The limit applies to the body's JSON text, not to the string inside it. 300 letters become 302
// characters with their quotes; the first 200 are the opening quote and 199 letters, so the
// closing quote is gone.
TEST(DiagnosticLinesTest, UnhandledBodyCutTo200Characters) {
  CapturedLines captured;
  const std::string text(300, 'q');
  // The message is built by hand and goes straight to conversion, which keeps the parser's lines
  // out of the capture.
  types::into_broker_events(message::Unhandled{"X", Json(text)});
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0], "[ws] Unhandled message type=X body=\"" + std::string(199, 'q'));
}

}  // namespace
}  // namespace dxpush_test
