#include "screen/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vornix::tui {

namespace {
// Continuation bytes have the bit pattern 10xxxxxx: of the two bytes of "é", C3 A9, only A9
// matches.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
}  // namespace

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  // Prices are formatted at every quote, so the usual case is written from
  // integers: with at most four decimals, value × 10^decimals is exact in a
  // 64-bit mantissa, and rounding it to the nearest integer, ties to even,
  // is what the general formatter does with the exact value.
  constexpr long long kScale[] = {1, 10, 100, 1000, 10000};
  constexpr double kLargest = 9e14;  // × 10^4 still inside a long long
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    if (decimals >= 0 && decimals <= 4 && std::fabs(value) < kLargest) {
      const long long scale = kScale[decimals];
      const long long units = std::llrint(std::fabs(static_cast<long double>(value)) * scale);
      char text[32];
      char* end = text;
      if (std::signbit(value)) *end++ = '-';
      end = std::to_chars(end, text + sizeof(text), units / scale).ptr;
      if (decimals > 0) {
        *end++ = '.';
        long long fraction = units % scale;
        for (int digit = decimals - 1; digit >= 0; --digit, fraction /= 10) {
          end[digit] = static_cast<char>('0' + fraction % 10);
        }
        end += decimals;
      }
      return std::string(text, end);
    }
  }
  return ::fmt::format("{:.{}f}", value, decimals);
}

std::string fmt(std::optional<double> value) { return value ? fixed(*value, 2) : "--"; }

std::string signed_money(double value) { return value >= 0.0 ? "+" + fixed(value, 2) : fixed(value, 2); }

term::Color sign_color(double value) { return value >= 0.0 ? term::Color::Green : term::Color::Red; }

ColoredText fmt_colored(std::optional<double> value) {
  if (!value) return {"--", term::Color::DarkGray};
  return {fixed(*value, 2), sign_color(*value)};
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string padded(text);
  const std::size_t count = char_count(text);
  if (count < width) padded.append(width - count, ' ');
  return padded;
}

std::string_view char_slice(std::string_view text, std::size_t first, std::size_t last) {
  // Byte offset of the character with index `n`, or text.size() past the end.
  auto offset_of = [&](std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (is_continuation(text[i])) continue;
      if (seen == n) return i;
      ++seen;
    }
    return text.size();
  };
  const std::size_t begin = offset_of(first);
  // If `last` lies before `first`, the slice is empty instead of its length wrapping round.
  const std::size_t end = std::max(begin, offset_of(last));
  return text.substr(begin, end - begin);
}

std::string choice_text(std::string_view word, bool chosen) {
  if (chosen) return "[" + std::string(word) + "]";
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return " " + lower + " ";
}

}  // namespace vornix::tui
