/*
 * Turns JSON values and server text into plain strings, without splitting a character or throwing
 * on invalid UTF-8.
 */
#include "text_form.hpp"

#include "vornix/dxtrade/envelope.hpp"

namespace vornix::dxtrade::types {

namespace text {

std::string compact_json(const core::Json& value) {
  return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes look like 10xxxxxx and are not counted: "é" is C3 A9, so a count of 1
    // keeps both bytes.
    const bool starts_character = (byte & 0xC0) != 0x80;
    if (starts_character) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace text

std::string value_to_string(const Json& value) {
  return core::string_or_number(value).value_or(std::string{});
}

}  // namespace vornix::dxtrade::types
