/*
 * Renders values as text for debug lines: strings are quoted and escaped, optionals read as
 * Some(...) or None, lists use brackets and maps use braces. The optional, list and map forms are
 * built from the plain ones, so strings are escaped the same way at each level.
 */
#include "vornix/core/debug_form.hpp"

#include <cstdio>

#include "vornix/core/types.hpp"

namespace vornix::core::debug_form {

namespace {
std::string some(const std::string& inner) { return "Some(" + inner + ")"; }
}  // namespace

std::string text(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
        // negative, fall below 0x20 and be escaped. With it they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string optional_text(const std::optional<std::string>& value) {
  return value ? some(text(*value)) : "None";
}

std::string number(double value) { return format_double(value); }

std::string optional_number(std::optional<double> value) {
  return value ? some(number(*value)) : "None";
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string optional_boolean(std::optional<bool> value) {
  return value ? some(boolean(*value)) : "None";
}

std::string text_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += text(values[i]);
  }
  return out + "]";
}

// std::map iterates in key order, so equal maps give equal text.
std::string text_map(const std::map<std::string, std::string>& values) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : values) {
    if (!first) out += ", ";
    first = false;
    out += text(key);
    out += ": ";
    out += text(value);
  }
  return out + "}";
}

std::string optional_text_map(const std::optional<std::map<std::string, std::string>>& values) {
  return values ? some(text_map(*values)) : "None";
}

}  // namespace vornix::core::debug_form
