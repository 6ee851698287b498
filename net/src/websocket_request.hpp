#pragma once
// The parts of opening a WebSocket that need no Beast: the URL, redirects,
// the request text and the Sec-WebSocket-Accept check.

#include <string>
#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/net/http.hpp"

namespace vornix::net::detail {

core::Error ws_error(std::string message);

bool equals_ignoring_case(std::string_view a, std::string_view b);
// Whether the comma-separated list holds token (any case, blanks around items ignored).
bool contains_token(std::string_view list, std::string_view token);

struct Endpoint {
  bool secure = false;
  std::string host;       // without brackets
  std::string port;
  std::string authority;  // host[:port] as written in the URL
  std::string target;     // path and query, at least "/"
};

core::Result<Endpoint> parse_url(std::string_view url);
// Same scheme (plain or TLS), host and port.
bool same_origin(const Endpoint& a, const Endpoint& b);
// A redirect's Location, resolved against the URL that answered with it.
std::string resolve_location(const Endpoint& from, std::string_view location);

const Header* find_header(const Headers& headers, std::string_view name);
// The Sec-WebSocket-Accept value a server must answer to key.
std::string accept_for(std::string_view key);
std::string request_text(const Endpoint& endpoint, const Headers& headers);

}  // namespace vornix::net::detail
