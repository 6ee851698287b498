// Frames and fields of the TWS wire format.

#include <tws/wire.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <expected>
#include <system_error>

namespace tws {

namespace {

void put_length(std::string& out, std::uint32_t length) {
  out.push_back(static_cast<char>((length >> 24) & 0xFF));
  out.push_back(static_cast<char>((length >> 16) & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  out.push_back(static_cast<char>(length & 0xFF));
}

std::uint32_t get_length(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

bool is_max_double_text(std::string_view field) {
  return field == "1.7976931348623157E308" || field == "1.7976931348623157e+308" ||
         field == "1.7976931348623157e308" || field == "1.7976931348623157E+308";
}

// A printable view of a bad field for error texts: cut short, control bytes escaped.
std::string shown(std::string_view field) {
  std::string out;
  for (char c : field.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  if (field.size() > 40) out += "...";
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// A number read from a field, or why not: std::errc::invalid_argument for
// text that is not one, std::errc::result_out_of_range for one the type
// cannot hold.
template <typename T>
using Parsed = std::expected<T, std::errc>;

// A whole non-empty field as an integer of type T, with an optional leading '+'.
template <typename T>
Parsed<T> parse_integer(std::string_view field) {
  const char* first = field.data();
  const char* last = first + field.size();
  if (*first == '+') ++first;
  T value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected(std::errc::invalid_argument);
  if (ec != std::errc()) return std::unexpected(ec);
  return value;
}

bool all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string handshake_bytes() {
  std::string out("API", 3);
  out.push_back('\0');
  put_length(out, static_cast<std::uint32_t>(advertised_versions.size()));
  out += advertised_versions;
  return out;
}

std::string frame(std::string_view payload) {
  std::string out;
  out.reserve(4 + payload.size());
  put_length(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

// ---------------------------------------------------------------- FieldWriter

std::optional<Error> check_outgoing_text(std::string_view value, std::string_view what) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == 0) {
      return Error::make(Error::Kind::InvalidRequest,
                         "the " + std::string(what) +
                             " holds a NUL byte, which would end the field early and shift every later "
                             "field; the request was not sent");
    }
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c > 126) {
      return Error::make(Error::Kind::InvalidRequest,
                         "the " + std::string(what) + " holds a byte TWS does not take (\"" + shown(value) +
                             "\": only printable ASCII may be sent); the request was not sent");
    }
  }
  return std::nullopt;
}

FieldWriter& FieldWriter::text(std::string_view value, std::string_view what) {
  if (!error_) error_ = check_outgoing_text(value, what);
  payload_ += value;
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

FieldWriter& FieldWriter::integer(long long value) {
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
  if (std::isinf(value)) {
    payload_ += value > 0 ? "Infinity" : "-Infinity";
  } else if (std::isnan(value)) {
    // No value: TWS has no text for NaN, so it travels as unset.
  } else {
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    payload_.append(buf, end);
  }
  payload_.push_back('\0');
  ++fields_;
  return *this;
}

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
  if (error_) return fail(*error_);
  if (payload_.size() > max_payload_size)
    return fail(Error::make(Error::Kind::InvalidRequest, "the request is longer than a TWS frame may be"));
  return frame(payload_);
}

Result<std::string> FieldWriter::payload() const {
  if (error_) return fail(*error_);
  return payload_;
}

// ---------------------------------------------------------------- FrameBuffer

void FrameBuffer::append(std::string_view bytes) {
  if (start_ > 0 && (start_ == data_.size() || start_ >= 65536)) {
    data_.erase(0, start_);
    start_ = 0;
  }
  // Room for the frame being received and no more: growing by doubling could
  // take twice the largest frame.
  if (const auto length = announced_length(); length && *length <= max_payload_size) {
    const std::size_t frame_end = start_ + 4 + std::size_t{*length};
    if (frame_end > data_.capacity()) data_.reserve(std::max(frame_end, data_.size() + bytes.size()));
  }
  data_.append(bytes);
}

std::optional<std::uint32_t> FrameBuffer::announced_length() const {
  if (data_.size() - start_ < 4) return std::nullopt;
  return get_length(data_.data() + start_);
}

Result<std::optional<std::string_view>> FrameBuffer::next() {
  const std::size_t available = data_.size() - start_;
  if (available < 4) return std::optional<std::string_view>();
  const std::uint32_t length = get_length(data_.data() + start_);
  if (length > max_payload_size) {
    return fail(Error::make(Error::Kind::Protocol,
                            "TWS announced a message of " + std::to_string(length) +
                                " bytes, above the protocol's maximum of " + std::to_string(max_payload_size) +
                                "; the byte stream cannot be trusted any more"));
  }
  if (available < 4 + std::size_t{length}) return std::optional<std::string_view>();
  std::string_view payload(data_.data() + start_ + 4, length);
  start_ += 4 + std::size_t{length};
  return std::optional<std::string_view>(payload);
}

// ---------------------------------------------------------------- FieldReader

FieldReader::FieldReader(std::string_view payload) : rest_(payload) {
  if (!payload.empty() && payload.back() != '\0') fail("the message does not end with a NUL byte");
}

std::size_t FieldReader::remaining() const {
  if (error_) return 0;
  std::size_t count = 0;
  for (char c : rest_)
    if (c == '\0') ++count;
  return count;
}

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
  if (!error_) error_ = Error::make(Error::Kind::Protocol, std::move(message));
}

void FieldReader::fail_number(std::string_view field, const char* kind, std::errc why) {
  fail("field " + std::to_string(index_ - 1) + " holds \"" + shown(field) + "\", which is " +
       (why == std::errc::result_out_of_range ? "out of range for " : "not ") + kind);
}

std::string_view FieldReader::view() { return raw().value_or(std::string_view()); }

std::string FieldReader::text() {
  const auto field = view();
  if (all_ascii(field)) return std::string(field);
  return sanitize_utf8(field);
}

std::string FieldReader::escaped_text() {
  const auto field = view();
  if (field.find("\\u") == std::string_view::npos) {
    if (all_ascii(field)) return std::string(field);
    return sanitize_utf8(field);
  }
  return sanitize_utf8(decode_unicode_escapes(field));
}

long long FieldReader::long_value() {
  const auto field = raw();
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
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected(std::errc::invalid_argument);
  if (ec != std::errc()) return std::unexpected(ec);
  return value;
}
}  // namespace

double FieldReader::double_value() {
  const auto field = raw();
  if (!field || field->empty()) return 0;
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
  if (*value == unset_double) return std::nullopt;
  return *value;
}

std::optional<double> FieldReader::decimal() {
  const auto field = raw();
  if (!field || field->empty()) return std::nullopt;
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
  for (std::size_t i = 0; i < count; ++i) raw();
}

// ---------------------------------------------------------------- helpers

std::vector<std::string> split_fields(std::string_view payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    const auto nul = payload.find('\0', start);
    if (nul == std::string_view::npos) {
      fields.emplace_back(payload.substr(start));  // an unterminated last field, kept as it is
      break;
    }
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

std::string decode_unicode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      if (auto unit = hex4(text, i + 2)) {
        char32_t cp = *unit;
        std::size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate: joined with the low surrogate that should follow.
          if (i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            if (auto low = hex4(text, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
              used = 12;
            } else {
              cp = 0xFFFD;
            }
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        append_utf8(out, cp);
        i += used;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (valid) {
      // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
      if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        valid = false;
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace tws
