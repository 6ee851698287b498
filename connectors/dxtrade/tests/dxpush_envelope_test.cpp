// The envelope form (object or array), member rules, duplicate members, and
// the text form of account ids.

#include <optional>

#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

// The defaults describe an envelope that has nothing but a type, so a row lists just what differs
// from that. Rows for refused text stop after ok, since the remaining fields are not compared.
struct EnvelopeCase {
  std::string name;
  std::string text;
  bool ok;
  std::string type = {};
  Json account_id = nullptr;
  Json body = nullptr;
  // The name of a member repeated within one object somewhere in the body, or nullopt if there is
  // none.
  std::optional<std::string> duplicate_in_body = std::nullopt;
};

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, Decodes) {
  const EnvelopeCase& c = GetParam();
  const auto envelope = types::WsEnvelope::parse(c.text);
  // Asserted rather than expected, because the code below reads either the value or the error, and
  // reading the wrong one is undefined.
  ASSERT_EQ(envelope.has_value(), c.ok) << (envelope ? "decoded" : envelope.error().message);
  // A refusal must be of the Json kind and carry some text; the exact wording is not fixed here.
  if (!c.ok) {
    EXPECT_EQ(envelope.error().kind, vornix::core::Error::Kind::Json);
    EXPECT_FALSE(envelope.error().message.empty());
    return;
  }
  EXPECT_EQ(envelope->type, c.type);
  EXPECT_EQ(envelope->account_id, c.account_id);
  EXPECT_EQ(envelope->body, c.body);
  EXPECT_EQ(envelope->duplicate_in_body, c.duplicate_in_body);
}

// The array form is positional: type, account id, body, with one to three elements. Repeating a
// known envelope member is an error, while a repeated unknown one is ignored. Inside the body a
// repeat is accepted but reported: {"a":1,"b":{"c":1,"c":2}} keeps c as 2 and names "c". Equal
// names on different levels do not count, nor does a repeat inside the account id. Absent members
// read as null.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"FullObject", R"({"type":"ORDERS","accountId":"A1","body":[1]})", true, "ORDERS", "A1",
                     Json::array({1})},
        EnvelopeCase{"OnlyType", R"({"type":"X"})", true, "X"},
        EnvelopeCase{"NumericAccountId", R"({"accountId":12345,"type":"X","body":null})", true, "X", 12345},
        EnvelopeCase{"UnknownMembersIgnored", R"({"type":"X","extra":{"a":1},"seq":3})", true, "X"},
        EnvelopeCase{"RepeatedUnknownMemberIgnored", R"({"type":"X","seq":1,"seq":2})", true, "X"},
        EnvelopeCase{"MissingType", R"({"accountId":"A1","body":{}})", false},
        EnvelopeCase{"TypeNotAString", R"({"type":7})", false},
        EnvelopeCase{"NullType", R"({"type":null})", false},
        EnvelopeCase{"DuplicateType", R"({"type":"ORDERS","type":"QUOTE"})", false},
        EnvelopeCase{"DuplicateAccountId", R"({"type":"X","accountId":1,"accountId":2})", false},
        EnvelopeCase{"DuplicateBody", R"({"type":"X","body":[],"body":{}})", false},
        EnvelopeCase{"DuplicateInsideBodyKeepsLast", R"({"type":"X","body":{"a":1,"b":{"c":1,"c":2}}})", true,
                     "X", nullptr, Json{{"a", 1}, {"b", {{"c", 2}}}}, "c"},
        EnvelopeCase{"SameNameAtDifferentLevelsIsNoDuplicate", R"({"type":"X","body":{"type":{"type":1}}})",
                     true, "X", nullptr, Json{{"type", {{"type", 1}}}}},
        EnvelopeCase{"DuplicateInsideAccountIdIsNotTheBody", R"({"type":"X","accountId":{"a":1,"a":2}})", true,
                     "X", Json{{"a", 2}}},
        EnvelopeCase{"ArrayTypeOnly", R"(["X"])", true, "X"},
        EnvelopeCase{"ArrayTypeAndAccount", R"(["X","A1"])", true, "X", "A1"},
        EnvelopeCase{"ArrayAllThree", R"(["X",5,{"k":true}])", true, "X", 5, Json{{"k", true}}},
        EnvelopeCase{"ArrayDuplicateInsideBody", R"(["X",null,[{"k":1,"k":2}]])", true, "X", nullptr,
                     Json::array({Json{{"k", 2}}}), "k"},
        EnvelopeCase{"ArrayEmpty", "[]", false},
        EnvelopeCase{"ArrayTooLong", R"(["X",null,null,null])", false},
        EnvelopeCase{"ArrayTypeNotAString", R"([1,"A1",{}])", false},
        EnvelopeCase{"Scalar", "42", false},
        EnvelopeCase{"String", R"("ORDERS")", false},
        EnvelopeCase{"NotJson", "o", false},
        EnvelopeCase{"CutShort", R"({"type":"X","body":[)", false},
        EnvelopeCase{"TwoValues", R"({"type":"X"} {"type":"Y"})", false},
        EnvelopeCase{"Empty", "", false}),
    CaseName{});

// A frame of a hundred thousand "[" is refused, not recursed into.
TEST(EnvelopeTest, DeepNestingIsRefusedWithoutCrashing) {
  // The brackets are balanced, so the text is well-formed JSON and depth is the reason for
  // refusing it.
  const std::string deep = R"({"type":"X","body":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(types::WsEnvelope::parse(deep).has_value());
  // Frame parsing meets the same text before the envelope reader does, so it must cope with the
  // depth as well and simply drop the part.
  EXPECT_TRUE(types::parse_atmosphere_frame(deep).messages.empty());
}

// The counterpart to the refusal above: whatever depth limit is chosen has to leave room for 100
// nested arrays in a body.
TEST(EnvelopeTest, ModerateNestingInsideTheBodyIsKept) {
  const std::string nested = R"({"type":"X","body":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(types::WsEnvelope::parse(nested).has_value());
}

// Objects with many members take a different path for remembering names.
TEST(EnvelopeTest, DuplicatesFoundInObjectsWithManyMembers) {
  std::string members;
  // Gives "k0":0 to "k39":39, each followed by a comma, so whatever is appended must begin with
  // another member.
  for (int i = 0; i < 40; ++i) members += R"("k)" + std::to_string(i) + R"(":)" + std::to_string(i) + ",";

  // k3 first holds 3 and then "again", with 36 other names in between. The repeat is reported and
  // the later value stays.
  const auto in_body = types::WsEnvelope::parse(R"({"type":"X","body":{)" + members + R"("k3":"again"}})");
  ASSERT_TRUE(in_body.has_value());
  EXPECT_EQ(in_body->duplicate_in_body, "k3");
  EXPECT_EQ(in_body->body["k3"], "again");

  // Here the forty names are unknown envelope members. They are ignored, but they must not hide
  // the second "type" that follows them.
  EXPECT_FALSE(types::WsEnvelope::parse("{" + members + R"("type":"X","body":1,"type":"Y"})").has_value());

  // 41 different names, where "k4" is a prefix of "k40". Names must be compared whole, or this
  // would report a repeat that is not there.
  const auto distinct = types::WsEnvelope::parse(R"({"type":"X","body":{)" + members + R"("k40":0}})");
  ASSERT_TRUE(distinct.has_value());
  EXPECT_EQ(distinct->duplicate_in_body, std::nullopt);
}

struct TextCase {
  std::string json;
  std::string text;
};

class ValueToStringTest : public ::testing::TestWithParam<TextCase> {};

// The value is parsed from JSON first, so white space and member order in the input are gone
// before it becomes text.
TEST_P(ValueToStringTest, GivesTheAccountIdText) {
  EXPECT_EQ(types::value_to_string(Json::parse(GetParam().json)), GetParam().text);
}

// Strings lose their quotes, so null and "" both end as empty text and cannot be told apart
// afterwards. 18446744073709551615 is the largest unsigned 64-bit number and must come through
// digit for digit, which a detour through double would not manage. Arrays and objects become
// compact JSON with sorted names.
INSTANTIATE_TEST_SUITE_P(Values, ValueToStringTest,
                         ::testing::Values(TextCase{"null", ""}, TextCase{"12345", "12345"},
                                           TextCase{"-7", "-7"},
                                           TextCase{"18446744073709551615", "18446744073709551615"},
                                           TextCase{"1.5", "1.5"}, TextCase{R"("abc")", "abc"},
                                           TextCase{R"("")", ""}, TextCase{"true", "true"},
                                           TextCase{"false", "false"}, TextCase{R"([1,"a"])", R"([1,"a"])"},
                                           TextCase{R"({"b": 1, "a": [ ]})", R"({"a":[],"b":1})"}));

}  // namespace
}  // namespace dxpush_test
