// Framing and field rules of the wire format.

#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tws;
using tws::testing::from_notation;
using tws::testing::length_prefix;
using tws::testing::payload_of;

// Pins down the bytes of the wire format in both directions. Outgoing values pass through
// FieldWriter, which ends each field with NUL, and frame() puts a big-endian length before a
// payload; incoming bytes pass through FrameBuffer, which cuts the stream back into payloads, and
// FieldReader, which takes the fields in order. Reader and writer calls do not return their
// errors: the reader gives a fallback value and must be asked with ok(), and the writer reports
// bad text from finish(). Expected bytes contain NULs, so their strings are built with explicit
// lengths, here 4 + 4 + 9 = 17.
TEST(TwsWire, HandshakeIsApiNulThenTheLengthPrefixedRangeWithoutNul) {
  const std::string expected("\x41\x50\x49\x00\x00\x00\x00\x09"
                             "v100..193",
                             17);
  EXPECT_EQ(handshake_bytes(), expected);
}

TEST(TwsWire, FrameIsBigEndianLengthThenPayload) {
  // The literals are split on purpose: joined, \x05 would swallow the digits 61 as more hex, and
  // \0 followed by 1 would become the single octal escape \01. The payload is 5 bytes, so the
  // frame is 9.
  EXPECT_EQ(frame(from_notation(R"(61\01\0)")), std::string("\x00\x00\x00\x05" "61\0" "1\0", 9));
  // 0x010203 is 66051 bytes. Its length bytes all differ, so a swapped byte order cannot go
  // unnoticed.
  const std::string big(0x010203, 'x');
  EXPECT_EQ(frame(big).substr(0, 4), std::string("\x00\x01\x02\x03", 4));
}

TEST(TwsWire, FrameBufferCutsFramesWhateverTheReadsLookLike) {
  const std::string a = frame(from_notation(R"(9\01\01001\0)"));
  const std::string b = frame(from_notation(R"(62\01\0)"));
  const std::string c = frame(from_notation(R"(53\01\0)"));
  const std::string stream = a + b + c;

  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;  // read sizes
  };
  // The frames take 13, 9 and 9 bytes, 31 in all. The last case cuts at 13 + 6 = 19, which is
  // after the second frame's prefix and the two bytes "62" but before their NUL.
  const std::vector<Case> cases = {
      {"byte by byte", std::vector<std::size_t>(stream.size(), 1)},
      {"all in one read", {stream.size()}},
      {"cut inside the length prefix", {2, stream.size() - 2}},
      {"cut inside a payload", {a.size() + 6, stream.size() - a.size() - 6}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FrameBuffer buffer;
    std::vector<std::string> payloads;
    std::size_t at = 0;
    for (auto size : tc.cuts) {
      buffer.append(std::string_view(stream).substr(at, size));
      at += size;
      // One read may complete no frame, one or several, so the buffer is drained after each
      // append. An empty inner value means that more bytes are needed; a missing outer value would
      // be a protocol error.
      for (;;) {
        auto next = buffer.next();
        ASSERT_TRUE(next.has_value());
        if (!*next) break;
        payloads.emplace_back(**next);
      }
    }
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[0], from_notation(R"(9\01\01001\0)"));
    EXPECT_EQ(payloads[1], from_notation(R"(62\01\0)"));
    EXPECT_EQ(payloads[2], from_notation(R"(53\01\0)"));
    EXPECT_EQ(buffer.pending(), 0u);
  }
}

TEST(TwsWire, FrameBufferRefusesALengthAboveTheMaximumBeforeBufferingIt) {
  // Only the four prefix bytes are supplied in both halves of this test, so the verdict rests on
  // the announced length alone, without any payload arriving.
  FrameBuffer at_max;
  at_max.append(length_prefix(max_payload_size));
  auto ok = at_max.next();
  ASSERT_TRUE(ok.has_value());  // allowed, just incomplete
  EXPECT_FALSE(ok->has_value());
  EXPECT_EQ(at_max.announced_length(), max_payload_size);

  FrameBuffer above;
  // One byte over the limit must fail at once; waiting for the rest would let a corrupt prefix
  // make the buffer grow to whatever size it names.
  above.append(length_prefix(max_payload_size + 1));
  auto bad = above.next();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Error::Kind::Protocol);
  EXPECT_NE(bad.error().message.find("16777216"), std::string::npos) << bad.error().message;
  EXPECT_NE(bad.error().message.find("maximum"), std::string::npos) << bad.error().message;
}

TEST(TwsWire, IncomingNumbersFollowTheDecodingRules) {
  // One payload per row; the reader's answer and whether it is an error.
  const auto read = [](std::string field, auto reader) {
    const std::string payload = payload_of({std::move(field)});
    FieldReader r(payload);
    auto value = reader(r);
    return std::make_pair(value, r.ok());
  };
  const auto as_int = [](FieldReader& r) { return r.int_value(); };
  const auto as_long = [](FieldReader& r) { return r.long_value(); };
  const auto as_opt_int = [](FieldReader& r) { return r.optional_int(); };
  const auto as_double = [](FieldReader& r) { return r.double_value(); };
  const auto as_opt_double = [](FieldReader& r) { return r.optional_double(); };
  const auto as_decimal = [](FieldReader& r) { return r.decimal(); };
  const auto as_bool = [](FieldReader& r) { return r.bool_value(); };

  // An empty field is a valid 0 for a plain integer, whereas the optional readers below return
  // nothing for it.
  EXPECT_EQ(read("", as_int), std::make_pair(0, true));
  EXPECT_EQ(read("-1", as_int), std::make_pair(-1, true));
  EXPECT_EQ(read("1001", as_int), std::make_pair(1001, true));
  EXPECT_FALSE(read("12abc", as_int).second);
  EXPECT_FALSE(read("abc", as_int).second);
  EXPECT_FALSE(read("99999999999", as_int).second);  // beyond 32 bits
  EXPECT_EQ(read("9123456789012", as_long), std::make_pair(9123456789012LL, true));

  EXPECT_EQ(read("", as_opt_int), std::make_pair(std::optional<int>(), true));
  // The largest 32-bit integer stands for "not set", so it must come back empty and not as a
  // quantity of about two billion. A written 0 is a real value and stays one.
  EXPECT_EQ(read("2147483647", as_opt_int), std::make_pair(std::optional<int>(), true));
  EXPECT_EQ(read("0", as_opt_int), std::make_pair(std::optional<int>(0), true));

  EXPECT_EQ(read("", as_double), std::make_pair(0.0, true));
  EXPECT_EQ(read("150.25", as_double), std::make_pair(150.25, true));
  EXPECT_EQ(read("1.0E-4", as_double), std::make_pair(1.0e-4, true));
  EXPECT_EQ(read("1.2345678E7", as_double), std::make_pair(12345678.0, true));
  // The largest double also means "not set". A plain double has no way to say so and gives 0.0;
  // the optional reader gives an empty result, for both spellings of the exponent.
  EXPECT_EQ(read("1.7976931348623157E308", as_double), std::make_pair(0.0, true));
  EXPECT_FALSE(read("1,5", as_double).second);  // never a locale's comma
  EXPECT_FALSE(read("nan", as_double).second);
  EXPECT_FALSE(read("0x10", as_double).second);

  EXPECT_EQ(read("", as_opt_double), std::make_pair(std::optional<double>(), true));
  EXPECT_EQ(read("1.7976931348623157E308", as_opt_double), std::make_pair(std::optional<double>(), true));
  EXPECT_EQ(read("1.7976931348623157e+308", as_opt_double), std::make_pair(std::optional<double>(), true));
  // Infinity is a real value here and must not be confused with the "not set" marker.
  EXPECT_EQ(read("Infinity", as_opt_double),
            std::make_pair(std::optional<double>(std::numeric_limits<double>::infinity()), true));
  EXPECT_EQ(read("-Infinity", as_opt_double),
            std::make_pair(std::optional<double>(-std::numeric_limits<double>::infinity()), true));
  EXPECT_EQ(read("0.0", as_opt_double), std::make_pair(std::optional<double>(0.0), true));

  // A quantity can arrive unset in the integer, long or double form of the marker, so decimal()
  // has to recognise all of these as well as the empty field.
  for (const char* unset : {"", "2147483647", "9223372036854775807", "-9223372036854775808",
                            "1.7976931348623157E308"}) {
    EXPECT_EQ(read(unset, as_decimal), std::make_pair(std::optional<double>(), true)) << unset;
  }
  EXPECT_EQ(read("0.5", as_decimal), std::make_pair(std::optional<double>(0.5), true));
  EXPECT_EQ(read("-100", as_decimal), std::make_pair(std::optional<double>(-100), true));
  EXPECT_FALSE(read("ten", as_decimal).second);

  EXPECT_EQ(read("", as_bool), std::make_pair(false, true));
  EXPECT_EQ(read("0", as_bool), std::make_pair(false, true));
  EXPECT_EQ(read("1", as_bool), std::make_pair(true, true));
  // A number other than 0 or 1 still counts as true, but a word is an error and not a silent
  // false.
  EXPECT_EQ(read("2", as_bool), std::make_pair(true, true));
  EXPECT_FALSE(read("yes", as_bool).second);
}

TEST(TwsWire, NumbersTheirKindCannotHoldAreErrorsNeverZero) {
  // from_chars leaves its output untouched on a number out of range: read as
  // 0 with success, a position of 1e400 would vanish.
  using Read = std::function<void(FieldReader&)>;
  // The readers return different types, so these wrappers discard the value; one table can then
  // hold them all, and the test looks only at ok() and the error.
  const Read as_int = [](FieldReader& r) { r.int_value(); };
  const Read as_long = [](FieldReader& r) { r.long_value(); };
  const Read as_opt_int = [](FieldReader& r) { r.optional_int(); };
  const Read as_double = [](FieldReader& r) { r.double_value(); };
  const Read as_opt_double = [](FieldReader& r) { r.optional_double(); };
  const Read as_decimal = [](FieldReader& r) { r.decimal(); };
  struct Case {
    const char* kind;
    Read read;
    std::vector<std::string> out_of_range;
    std::vector<std::string> in_range;  // the edges that still read
  };
  // Overflow and underflow both count as out of range. The smallest double above zero is about
  // 4.9e-324, so 2e-324 rounds to zero, while 1e-310 is tiny but still representable. from_chars
  // accepts no leading plus, so "+1e400" is called out of range only if the sign is handled first.
  const std::vector<std::string> beyond_double = {"1e400", "-1e400", "+1e400", "1e-400", "-1e-400", "2e-324",
                                                  "1.8e308"};
  const std::vector<Case> cases = {
      {"int", as_int, {"2147483648", "-2147483649", "99999999999999999999"}, {"2147483647", "-2147483648"}},
      {"long", as_long, {"9223372036854775808", "-9223372036854775809", "99999999999999999999"},
       {"9223372036854775807", "-9223372036854775808"}},
      {"optional int", as_opt_int, {"2147483648", "-2147483649"}, {"-2147483648"}},
      {"double", as_double, beyond_double, {"1e-310", "-1.7976931348623157e308", "1e308"}},
      {"optional double", as_opt_double, beyond_double, {"1e-310", "1e308"}},
      {"quantity", as_decimal, beyond_double, {"1e-310", "1e308"}},
  };
  for (const auto& c : cases) {
    for (const auto& text : c.out_of_range) {
      SCOPED_TRACE(std::string(c.kind) + " " + text);
      // The leading "3" is skipped so that the bad text sits at index 1: the message must count
      // fields from zero and name the right one, which a payload of one field could not show.
      const std::string payload = payload_of({"3", text});
      FieldReader r(payload);
      r.skip();
      c.read(r);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error()->kind, Error::Kind::Protocol);
      EXPECT_NE(r.error()->message.find("field 1 holds \"" + text + "\", which is out of range"), std::string::npos)
          << r.error()->message;
    }
    for (const auto& text : c.in_range) {
      SCOPED_TRACE(std::string(c.kind) + " " + text);
      const std::string payload = payload_of({text});
      FieldReader r(payload);
      c.read(r);
      // The streamed message is evaluated only when the check fails, and only then does error()
      // hold something to dereference.
      EXPECT_TRUE(r.ok()) << r.error()->message;
    }
  }
  // The values themselves at the edges.
  const std::string edges = payload_of({"1e-310", "-2147483648", "-9223372036854775808"});
  FieldReader r(edges);
  EXPECT_EQ(r.double_value(), 1e-310);
  EXPECT_EQ(r.int_value(), std::numeric_limits<int>::min());
  EXPECT_EQ(r.long_value(), std::numeric_limits<long long>::min());
  EXPECT_TRUE(r.ok());
}

TEST(TwsWire, ReaderNeverReadsPastThePayload) {
  const std::string payload = payload_of({"3", "1001"});
  FieldReader r(payload);
  EXPECT_EQ(r.remaining(), 2u);
  EXPECT_EQ(r.int_value(), 3);
  EXPECT_EQ(r.int_value(), 1001);
  // Using up the last field is no error. Only the next read is, and it returns plain empty text,
  // so the caller has to look at ok() to notice.
  EXPECT_TRUE(r.at_end());
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text(), "");  // one too many
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error()->message.find("too few fields"), std::string::npos) << r.error()->message;

  // A payload cut inside its last field (no closing NUL) is refused whole.
  const std::string cut_payload("3\0" "10", 4);
  FieldReader cut(cut_payload);
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.int_value(), 0);

  // An empty view without a data pointer is a message with no fields.
  FieldReader empty{std::string_view{}};
  EXPECT_EQ(empty.text(), "");
  EXPECT_FALSE(empty.ok());
}

TEST(TwsWire, NonNumericTextNamesTheFieldAndItsContent) {
  const std::string payload = payload_of({"3", "1001", "Submitted", "lots"});
  FieldReader r(payload);
  // The two integers and the text are read only to move forward; "lots" is the fourth field and is
  // reported as field 3.
  r.int_value();
  r.int_value();
  r.text();
  r.decimal();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error()->message.find("field 3"), std::string::npos) << r.error()->message;
  EXPECT_NE(r.error()->message.find("\"lots\""), std::string::npos) << r.error()->message;
}

TEST(TwsWire, OutgoingValuesFollowTheEncodingRules) {
  FieldWriter w;
  w.integer(-1)
      .integer(1001)
      .boolean(true)
      .boolean(false)
      .number(150.25)
      .number(100)
      .number(0.01)
      .number(std::numeric_limits<double>::max())
      .number(std::numeric_limits<double>::infinity())
      .optional_number(std::nullopt)
      .optional_integer(std::nullopt)
      .optional_integer(7)
      .text("AAPL")
      .empty();
  // Empty optionals still take up a field, since the receiver finds values by position: the 14
  // calls give 14 fields, two of them empty for nullopt and one from empty(). The largest double
  // given to number() is written out in digits, not turned into an empty field.
  auto payload = w.payload();
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(split_fields(*payload),
            (std::vector<std::string>{"-1", "1001", "1", "0", "150.25", "100", "0.01", "1.7976931348623157e+308",
                                      "Infinity", "", "", "7", "AAPL", ""}));
  EXPECT_EQ(w.field_count(), 14u);
}

TEST(TwsWire, TextThatWouldBreakTheFrameIsNeverSent) {
  struct Case {
    std::string value;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"AAPL", true},
      {"BRK B", true},
      {"tab\there", true},
      {std::string("AA\0PL", 5), false},
      {std::string("\0", 1), false},
      {"caf\xC3\xA9", false},  // non-ASCII
      {"\x01", false},
      {"\x7F", false},
  };
  for (const auto& tc : cases) {
    FieldWriter w;
    // The bad text does not break the chain of calls; the problem is kept until finish(), which
    // names the field by the label given here.
    w.integer(81).integer(1).text(tc.value, "search pattern");
    auto bytes = w.finish();
    // The failure text prints the size only, because several of the values hold bytes that cannot
    // be shown.
    EXPECT_EQ(bytes.has_value(), tc.allowed) << "value of " << tc.value.size() << " bytes";
    if (!bytes) {
      EXPECT_EQ(bytes.error().kind, Error::Kind::InvalidRequest);
      EXPECT_NE(bytes.error().message.find("search pattern"), std::string::npos) << bytes.error().message;
    }
  }
  FieldWriter nul;
  nul.text(std::string("A\0B", 3), "symbol");
  EXPECT_NE(nul.finish().error().message.find("NUL byte"), std::string::npos);
}

TEST(TwsWire, UnicodeEscapesAndInvalidUtf8) {
  EXPECT_EQ(decode_unicode_escapes("caf\\u00e9"), "caf\xC3\xA9");
  EXPECT_EQ(decode_unicode_escapes("\\u8ba2\\u5355"), "\xE8\xAE\xA2\xE5\x8D\x95");  // 订单
  // The pair combines as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, one character of four UTF-8
  // bytes. Converting each half by itself would give invalid UTF-8.
  EXPECT_EQ(decode_unicode_escapes("\\ud83d\\ude00"), "\xF0\x9F\x98\x80");         // a surrogate pair
  EXPECT_EQ(decode_unicode_escapes("\\u12"), "\\u12");                              // malformed: kept
  EXPECT_EQ(decode_unicode_escapes("a\\uzzzzb"), "a\\uzzzzb");
  EXPECT_EQ(sanitize_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(sanitize_utf8("bad \xFF end"), "bad \xEF\xBF\xBD end");
  // E8 AE are the first two bytes of a three-byte character. Each stray byte gets its own
  // replacement character, EF BF BD, so two of them appear.
  EXPECT_EQ(sanitize_utf8("cut \xE8\xAE"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
}
