/*
 * Keeps the cookies a server has set and writes them back as one Cookie header value. Responses
 * are merged name by name, so a later value replaces an earlier one, and cookie attributes are
 * dropped on the way in.
 */
#include "vornix/dxtrade/cookie_jar.hpp"

#include <string_view>

namespace vornix::dxtrade {

namespace {
std::string_view trim(std::string_view text) {
  constexpr std::string_view white = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(white);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(white);
  return text.substr(first, last - first + 1);
}
}  // namespace

void CookieJar::merge_from_response(const net::HttpResponse& response) {
  for (const auto& set_cookie : response.set_cookies) merge_set_cookie(set_cookie);
}

void CookieJar::merge_set_cookie(const std::string& set_cookie) {
  std::string_view pair(set_cookie);
  // Without a ';' find() gives npos and the whole text is kept.
  pair = pair.substr(0, pair.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  // Only the first '=' splits, so "t=x==" stores "x==" under "t".
  cookies_.insert_or_assign(std::string(trim(pair.substr(0, equals))),
                            std::string(trim(pair.substr(equals + 1))));
}

std::string CookieJar::to_header_string() const {
  std::string header;
  for (const auto& [name, value] : cookies_) {
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

}  // namespace vornix::dxtrade
