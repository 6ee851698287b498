// Fields of the TWS wire format: the writer of outgoing requests and the
// reader of incoming messages.

#include <tws/wire.hpp>

#include <unicode/peer_text.hpp>

#include <charconv>
#include <cmath>
#include <expected>
#include <system_error>

namespace tws {

namespace {

// The match is on the text, not the value, so exactly these four spellings count as the unset
// marker. The readers of doubles ask here before they parse, which keeps the marker from reaching
// a caller as a huge price.
bool is_max_double_text(std::string_view field) {
  return field == "1.7976931348623157E308" || field == "1.7976931348623157e+308" ||
         field == "1.7976931348623157e308" || field == "1.7976931348623157E+308";
}

// A printable view of a bad field for error texts: cut short, control bytes escaped.
std::string shown(std::string_view field) {
  std::string out;
  // The limit counts input bytes, not output: an escaped byte takes four characters, so 40 control
  // bytes give 160 characters before the dots.
  for (char c : field.substr(0, 40)) {
    // Where char is signed, a byte from 0x80 up is negative; without the cast, the shift below
    // would give a negative index into hex.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      // The high half comes first: 0x1f gives hex[1] and hex[15], shown as \x1f.
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  if (field.size() > 40) out += "...";
  return out;
}

// A number read from a field, or why not: std::errc::invalid_argument for
// text that is not one, std::errc::result_out_of_range for one the type
// cannot hold.
template <typename T>
using Parsed = std::expected<T, std::errc>;

// A whole non-empty field as an integer of type T, with an optional leading '+'.
template <typename T>
Parsed<T> parse_integer(std::string_view field) {
  // The field must not be empty, because its first character is read without a length test; the
  // callers return early on empty fields. The '+' is stepped over since from_chars does not accept
  // one, and a lone "+" leaves an empty range that it rejects.
  const char* first = field.data();
  const char* last = first + field.size();
  if (*first == '+') ++first;
  T value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // On overflow from_chars still moves end past all the digits. So for an int "99999999999" goes
  // on to the range error below, while "99999999999x" and "12a" stop short of last and are
  // invalid.
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected(std::errc::invalid_argument);
  if (ec != std::errc()) return std::unexpected(ec);
  return value;
}

}  // namespace

// ---------------------------------------------------------------- FieldWriter

std::optional<Error> check_outgoing_text(std::string_view value, std::string_view what) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // NUL is tested before the general control test, which would also catch it, so that it gets
    // its own message about shifted fields.
    if (c == 0) {
      return Error::make(Error::Kind::InvalidRequest,
                         "the " + std::string(what) +
                             " holds a NUL byte, which would end the field early and shift every later "
                             "field; the request was not sent");
    }
    // Passes 32 to 126 plus tab, line feed and carriage return; 127 and all bytes from 128 up are
    // refused, so UTF-8 text beyond ASCII cannot be sent.
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c > 126) {
      return Error::make(Error::Kind::InvalidRequest,
                         "the " + std::string(what) + " holds a byte TWS does not take (\"" + shown(value) +
                             "\": only printable ASCII may be sent); the request was not sent");
    }
  }
  return std::nullopt;
}

FieldWriter& FieldWriter::text(std::string_view value, std::string_view what) {
  // The first error is kept, so a chain of calls can run on without checks and the message names
  // the field that failed first. The bad value is still appended, but finish() and payload()
  // return the error instead of the bytes.
  if (!error_) error_ = check_outgoing_text(value, what);
  payload_ += value;
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

FieldWriter& FieldWriter::integer(long long value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no test.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  payload_.append(buf, end);
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

FieldWriter& FieldWriter::boolean(bool value) {
  payload_.push_back(value ? '1' : '0');
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

FieldWriter& FieldWriter::number(double value) {
  // Infinity is handled apart because to_chars would write "inf"; parse_double accepts the words
  // used here.
  if (std::isinf(value)) {
    payload_ += value > 0 ? "Infinity" : "-Infinity";
  } else if (std::isnan(value)) {
    // No value: TWS has no text for NaN, so it travels as unset.
  } else {
    char buf[40];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double, whatever the locale: 0.1 goes out as "0.1" and 100.0 as "100".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    payload_.append(buf, end);
  }
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

// No value still takes up one field, so the fields after it keep their places; a value of 0 is
// sent as "0" and stays distinct from unset.
FieldWriter& FieldWriter::optional_number(std::optional<double> value) {
  if (value) return number(*value);
  return empty();
}

FieldWriter& FieldWriter::optional_integer(std::optional<int> value) {
  if (value) return integer(*value);
  return empty();
}

FieldWriter& FieldWriter::empty() {
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

Result<std::string> FieldWriter::finish() const {
  // An earlier text error wins over the size test. The size is that of the fields with their NULs,
  // before frame() is applied.
  if (error_) return fail(*error_);
  if (payload_.size() > max_payload_size)
    return fail(Error::make(Error::Kind::InvalidRequest, "the request is longer than a TWS frame may be"));
  return frame(payload_);
}

// Gives the fields without frame() and without the size test of finish().
Result<std::string> FieldWriter::payload() const {
  if (error_) return fail(*error_);
  return payload_;
}


// ---------------------------------------------------------------- FieldReader

FieldReader::FieldReader(std::string_view payload) : rest_(payload) {
  // The reader keeps a view, so the payload's bytes must outlive it and the views it hands out. An
  // empty payload is accepted here; the first read from it then fails with too few fields.
  if (!payload.empty() && payload.back() != '\0') fail("the message does not end with a NUL byte");
}

// Counts terminators by walking the rest of the message on each call. After an error it gives 0,
// so a check of a positive count against it fails.
std::size_t FieldReader::remaining() const {
  if (error_) return 0;
  std::size_t count = 0;
  for (char c : rest_)
    if (c == '\0') ++count;
  return count;
}

// The typed readers all take their field from here. With "5\0AB\0" left, it returns "5" and leaves
// "AB\0"; a field that is there but empty comes back as an empty view, not as nullopt.
std::optional<std::string_view> FieldReader::raw() {
  if (error_) return std::nullopt;
  // find, not memchr: an empty view may have no data pointer at all.
  const std::size_t length = rest_.find('\0');
  if (length == std::string_view::npos) {
    fail("the message ends before field " + std::to_string(index_) + " (too few fields)");
    return std::nullopt;
  }
  std::string_view field = rest_.substr(0, length);
  rest_.remove_prefix(length + 1);
  ++index_;
  return field;
}

void FieldReader::fail(std::string message) {
  // The first error sticks, and raw() then returns nothing, so later reads yield defaults and
  // cannot hide the cause.
  if (!error_) error_ = Error::make(Error::Kind::Protocol, std::move(message));
}

void FieldReader::fail_number(std::string_view field, const char* kind, std::errc why) {
  // raw() has already moved index_ on, hence the minus one; call this before another field is
  // read.
  fail("field " + std::to_string(index_ - 1) + " holds \"" + shown(field) + "\", which is " +
       (why == std::errc::result_out_of_range ? "out of range for " : "not ") + kind);
}

// A missing field and an empty one look the same here; only the reader's error tells them apart.
std::string_view FieldReader::view() { return raw().value_or(std::string_view()); }

// Every text TWS sends enters here: cleaned once, for the screen and the logs.
std::string FieldReader::text() { return unicode::clean_peer_text(view()); }

std::string FieldReader::escaped_text() {
  const auto field = view();
  if (field.find("\\u") == std::string_view::npos) return unicode::clean_peer_text(field);
  return unicode::clean_peer_text(decode_unicode_escapes(field));
}

long long FieldReader::long_value() {
  const auto field = raw();
  // Empty, missing and malformed fields all give 0, but an empty one records no error.
  if (!field || field->empty()) return 0;
  const auto value = parse_integer<long long>(*field);
  if (!value) fail_number(*field, "a 64-bit integer", value.error());
  return value.value_or(0);
}

int FieldReader::int_value() {
  const auto field = raw();
  if (!field || field->empty()) return 0;
  const auto value = parse_integer<int>(*field);
  if (!value) fail_number(*field, "a 32-bit integer", value.error());
  return value.value_or(0);
}

bool FieldReader::bool_value() {
  const auto field = raw();
  if (!field || field->empty()) return false;
  if (*field == "0") return false;
  if (*field == "1") return true;
  // Other whole numbers count by being nonzero, so "2" is true; one too large for long long is
  // reported as not a boolean.
  long long value = 0;
  auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
  if (ec != std::errc() || end != field->data() + field->size()) {
    // Java's "true"/"false" appear in some builds' boolean fields.
    if (*field == "true") return true;
    if (*field == "false") return false;
    fail_number(*field, "a boolean (0 or 1)", std::errc::invalid_argument);
    return false;
  }
  return value != 0;
}

namespace {
// A whole non-empty field as a double. A value beyond the double range
// ("1e400") or too small to be anything but zero ("1e-400") is out of range:
// from_chars leaves its output untouched then, and no clamped stand-in (0,
// the largest double) would tell the truth about it. Subnormal values that a
// double holds ("1e-310") are read as they are.
Parsed<double> parse_double(std::string_view field) {
  // The infinities must be matched first, since the character filter below would reject their
  // letters.
  if (field == "Infinity" || field == "+Infinity") return std::numeric_limits<double>::infinity();
  if (field == "-Infinity") return -std::numeric_limits<double>::infinity();
  const char* first = field.data();
  const char* last = first + field.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return std::unexpected(std::errc::invalid_argument);
  // Only decimal and exponent notation: from_chars would also take "nan",
  // "inf" and hexadecimal-looking text that TWS never writes.
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::unexpected(std::errc::invalid_argument);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The filter lets "1-2" through, but from_chars stops at the '-', so end falls short of last and
  // the field is invalid.
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected(std::errc::invalid_argument);
  if (ec != std::errc()) return std::unexpected(ec);
  return value;
}
}  // namespace

double FieldReader::double_value() {
  const auto field = raw();
  if (!field || field->empty()) return 0;
  // Unset becomes 0 here, the same as a real 0; optional_double keeps the two apart.
  if (is_max_double_text(*field)) return 0;
  const auto value = parse_double(*field);
  if (!value) {
    fail_number(*field, "a number", value.error());
    return 0;
  }
  return *value;
}

std::optional<int> FieldReader::optional_int() {
  const auto field = raw();
  if (!field || field->empty()) return std::nullopt;
  const auto value = parse_integer<int>(*field);
  if (!value) {
    fail_number(*field, "a 32-bit integer", value.error());
    return std::nullopt;
  }
  // int_value would hand this marker through as an ordinary number.
  if (*value == unset_int) return std::nullopt;
  return *value;
}

std::optional<double> FieldReader::optional_double() {
  const auto field = raw();
  if (!field || field->empty()) return std::nullopt;
  if (is_max_double_text(*field)) return std::nullopt;
  const auto value = parse_double(*field);
  if (!value) {
    fail_number(*field, "a number", value.error());
    return std::nullopt;
  }
  // Catches spellings that is_max_double_text does not list but that parse to unset_double.
  if (*value == unset_double) return std::nullopt;
  return *value;
}

std::optional<double> FieldReader::decimal() {
  const auto field = raw();
  if (!field || field->empty()) return std::nullopt;
  // The integer limits mean no value in a quantity. They are compared as text, so "2147483647.0"
  // would still be read as a number.
  if (*field == "2147483647" || *field == "9223372036854775807" || *field == "-9223372036854775808" ||
      is_max_double_text(*field))
    return std::nullopt;
  const auto value = parse_double(*field);
  if (!value) {
    fail_number(*field, "a quantity", value.error());
    return std::nullopt;
  }
  return *value;
}

void FieldReader::skip(std::size_t count) {
  // The fields' contents are not checked. After an error the loop still runs count times, so a
  // count taken from a message should be bounded first.
  for (std::size_t i = 0; i < count; ++i) raw();
}

}  // namespace tws
