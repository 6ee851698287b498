/*
 * Checks the name first and then the value, so a header with both faults is reported for its name.
 */
#include "header_check.hpp"

#include <algorithm>
#include <string_view>

namespace vornix::net {

namespace {
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
}  // namespace

std::optional<std::string> header_problem(const Header& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char))
    return "invalid header name \"" + header.name + "\"";
  // The length 3 is given because a view of the bare literal would stop before the NUL.
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return "invalid value for header " + header.name;
  return std::nullopt;
}

}  // namespace vornix::net
