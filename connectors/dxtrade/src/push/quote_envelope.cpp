// A QUOTE envelope read straight from its text. The general reading's JSON
// reader spends about a hundred instructions on each byte, and quotes are
// most of what the platform sends: this one reads only a strict part of JSON
// and follows the general reading's rules where they lead to quotes (a
// quote's members by name, null as absent, a date an integer within 64 bits,
// any number a price). It gives up at the first thing outside that part or
// that would take the general reading elsewhere: a string with an escape or
// a byte beyond ASCII, a number it would have to round as an integer, a
// member it does not name, a member given twice, a value of another type,
// another form. Giving up costs only what was read so far; the general
// reading then starts from the beginning.

#include "quote_envelope.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace vornix::dxtrade::types {

namespace {

// A number as JSON's reader takes it: an integer when it has neither
// fraction nor exponent (negative ones signed, the others unsigned),
// otherwise a double.
struct Number {
  enum class Kind { Signed, Unsigned, Double } kind;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double double_value = 0;

  double as_double() const {
    switch (kind) {
      case Kind::Signed: return static_cast<double>(signed_value);
      case Kind::Unsigned: return static_cast<double>(unsigned_value);
      case Kind::Double: break;
    }
    return double_value;
  }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text, read from the front. Each reading step either takes what it
// names and returns true (or a value), or gives up.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // `c`, after white space; the white space after it is skipped too.
  bool take(char c) {
    skip_space();
    if (peek() != c) return false;
    ++at_;
    skip_space();
    return true;
  }

  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A string of printable ASCII without escapes: its text between the quotes.
  std::optional<std::string_view> plain_string() {
    if (peek() != '"') return std::nullopt;
    const std::size_t start = ++at_;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') return text_.substr(start, at_++ - start);
      if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
    }
    return std::nullopt;
  }

  // A number in JSON's form. Integers beyond 64 bits (a double to JSON's
  // reader) and doubles beyond the double's range are given up.
  std::optional<Number> number() {
    const std::size_t start = at_;
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++at_;
    } else {
      return std::nullopt;
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++at_;
      if (!is_digit(peek())) return std::nullopt;
      while (is_digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return std::nullopt;
      while (is_digit(peek())) ++at_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    Number n{};
    std::from_chars_result read{};
    if (!integer) {
      n.kind = Number::Kind::Double;
      read = std::from_chars(first, last, n.double_value);
    } else if (*first == '-') {
      n.kind = Number::Kind::Signed;
      read = std::from_chars(first, last, n.signed_value);
    } else {
      n.kind = Number::Kind::Unsigned;
      read = std::from_chars(first, last, n.unsigned_value);
    }
    if (read.ec != std::errc{} || read.ptr != last) return std::nullopt;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The members of a quote record, in the order of QuoteWire.
enum Field : std::size_t { kSymbol, kBid, kAsk, kMarkPrice, kDate, kFields };
constexpr std::array<std::string_view, kFields> kFieldNames{"symbol", "bid", "ask", "markPrice", "date"};

// A member's value into the record; false gives up.
bool read_field(Reader& in, Field field, QuoteWire& quote) {
  if (in.take_word("null")) return true;  // absent, as the record starts
  if (field == kSymbol) {
    const auto symbol = in.plain_string();
    if (!symbol) return false;
    quote.symbol = std::string(*symbol);
    return true;
  }
  const auto n = in.number();
  if (!n) return false;
  if (field != kDate) {
    std::optional<double>& price = field == kBid ? quote.bid : field == kAsk ? quote.ask : quote.mark_price;
    price = n->as_double();
    return true;
  }
  // A date with a fraction, or beyond the signed 64-bit range, is no date.
  if (n->kind == Number::Kind::Double) return false;
  if (n->kind == Number::Kind::Unsigned) {
    if (n->unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    quote.date = static_cast<std::int64_t>(n->unsigned_value);
  } else {
    quote.date = n->signed_value;
  }
  return true;
}

// One quote object; a member given twice makes the body decode into no record.
bool read_quote(Reader& in, std::vector<QuoteWire>& quotes) {
  if (!in.take('{')) return false;
  QuoteWire quote;
  unsigned seen = 0;
  for (bool first = true; !in.take('}'); first = false) {
    if (!first && !in.take(',')) return false;
    const auto name = in.plain_string();
    if (!name || !in.take(':')) return false;
    std::size_t field = 0;
    while (field < kFields && kFieldNames[field] != *name) ++field;
    if (field == kFields || (seen & (1u << field)) != 0) return false;
    seen |= 1u << field;
    if (!read_field(in, static_cast<Field>(field), quote)) return false;
  }
  quotes.push_back(std::move(quote));
  return true;
}

bool read_body(Reader& in, std::vector<QuoteWire>& quotes) {
  if (!in.take('[')) return false;
  for (bool first = true; !in.take(']'); first = false) {
    if (!first && !in.take(',')) return false;
    if (!read_quote(in, quotes)) return false;
  }
  return true;
}

// The account id is not read for quotes; a scalar is let through.
bool skip_account_id(Reader& in) {
  if (in.take_word("null") || in.take_word("true") || in.take_word("false")) return true;
  if (in.peek() == '"') return in.plain_string().has_value();
  return in.number().has_value();
}

}  // namespace

std::optional<std::vector<QuoteWire>> read_quote_envelope(std::string_view text) {
  Reader in(text);
  std::vector<QuoteWire> quotes;
  bool type_seen = false;
  bool account_seen = false;
  bool body_seen = false;
  if (!in.take('{')) return std::nullopt;
  for (bool first = true; !in.take('}'); first = false) {
    if (!first && !in.take(',')) return std::nullopt;
    const auto name = in.plain_string();
    if (!name || !in.take(':')) return std::nullopt;
    // A member given twice refuses the envelope; one of another name is
    // ignored by the general reading, and left to it.
    const auto once = [](bool& seen) { return !std::exchange(seen, true); };
    if (*name == "type") {
      if (!once(type_seen) || in.plain_string() != "QUOTE") return std::nullopt;
    } else if (*name == "accountId") {
      if (!once(account_seen) || !skip_account_id(in)) return std::nullopt;
    } else if (*name == "body") {
      if (!once(body_seen) || !read_body(in, quotes)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!type_seen || !body_seen || !in.at_end()) return std::nullopt;
  return quotes;
}

}  // namespace vornix::dxtrade::types
