// The WebSocket opening request before Beast is involved: the URL taken
// apart, a redirect resolved, the request text and the accept value the
// server must answer with.

#include "websocket_request.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace vornix::net::detail {

using core::Error;
using core::fail;

namespace {

// EVP_EncodeBlock writes four characters for every three input bytes, pads the last group with '='
// and adds a NUL. The buffer rounds the groups up, so 20 bytes give 4 * (22 / 3) = 28 characters,
// and the NUL falls on the string's own terminator.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

Error ws_error(std::string message) { return Error::websocket(std::move(message)); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal, so a prefix does not match. The cast to unsigned
  // char is needed because std::tolower is undefined for negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool contains_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Without a comma, find gives npos and substr takes the whole remainder as the last item. In
    // "keep-alive, Upgrade" the items are "keep-alive" and " Upgrade", and the second is trimmed
    // before it is compared.
    auto item = list.substr(0, comma);
    auto begin = item.find_first_not_of(" \t");
    auto end = item.find_last_not_of(" \t");
    // An item that is empty or all blanks has no first character to keep, so begin is npos and the
    // item is skipped before the substr.
    if (begin != std::string_view::npos && equals_ignoring_case(item.substr(begin, end - begin + 1), token))
      return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// ---------------------------------------------------------------- URLs

core::Result<Endpoint> parse_url(std::string_view url) {
  Endpoint out;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return fail(ws_error("invalid WebSocket URL: " + std::string(url)));
  auto scheme = url.substr(0, scheme_end);
  if (equals_ignoring_case(scheme, "wss") || equals_ignoring_case(scheme, "https")) {
    out.secure = true;
  } else if (!equals_ignoring_case(scheme, "ws") && !equals_ignoring_case(scheme, "http")) {
    return fail(ws_error("unsupported URL scheme: " + std::string(url)));
  }
  auto rest = url.substr(scheme_end + 3);
  auto path_start = rest.find_first_of("/?#");
  out.authority = std::string(rest.substr(0, path_start));
  std::string_view target = path_start == std::string_view::npos ? "" : rest.substr(path_start);
  // A fragment is for the client alone and does not belong in a request line. With no '#', find
  // gives npos and the target stays whole.
  target = target.substr(0, target.find('#'));
  out.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);

  // This view points into out.authority, so that string must not change while host and port are
  // cut from it.
  std::string_view authority = out.authority;
  if (authority.find('@') != std::string_view::npos)
    return fail(ws_error("user information in WebSocket URL is not supported: " + std::string(url)));
  std::string_view port;
  // An IPv6 address contains colons itself, so the port is looked for only behind the closing
  // bracket: "[::1]:9000" gives host "::1" and port "9000".
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(ws_error("invalid WebSocket URL: " + std::string(url)));
    out.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (after.starts_with(':')) port = after.substr(1);
  } else {
    auto colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return fail(ws_error("invalid WebSocket URL: " + std::string(url)));
  // An empty port passes, since all_of holds for no characters, and gets the default below. A port
  // that is written out has one to five digits, which same_origin relies on for std::stoul.
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5)
    return fail(ws_error("invalid port in WebSocket URL: " + std::string(url)));
  out.port = port.empty() ? (out.secure ? "443" : "80") : std::string(port);
  return out;
}

// Same scheme (plain or TLS), host and port.
bool same_origin(const Endpoint& a, const Endpoint& b) {
  return a.secure == b.secure && equals_ignoring_case(a.host, b.host) && std::stoul(a.port) == std::stoul(b.port);
}

// A redirect's Location, resolved against the URL that answered with it.
std::string resolve_location(const Endpoint& from, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return std::string(location);
  std::string base = std::string(from.secure ? "wss://" : "ws://") + from.authority;
  // This test comes before the one for a single slash, which would also match "//host/path" and
  // glue it behind the old authority.
  if (location.starts_with("//")) return std::string(from.secure ? "wss:" : "ws:") + std::string(location);
  if (location.starts_with('/')) return base + std::string(location);
  // The query goes first, so that a slash inside it is not taken for a path separator. From
  // "/a/b?x=/c", the location "d" resolves to "/a/d".
  auto path = from.target.substr(0, from.target.find('?'));
  return base + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

// ---------------------------------------------------------------- request

const Header* find_header(const Headers& headers, std::string_view name) {
  // The first match wins when a name is repeated. The returned pointer refers into headers, so it
  // is valid only while that container lives unchanged.
  auto it = std::ranges::find_if(headers, [&](const Header& h) { return equals_ignoring_case(h.name, name); });
  return it == headers.end() ? nullptr : &*it;
}


// The Sec-WebSocket-Accept value a server must answer to key.
std::string accept_for(std::string_view key) {
  // The key goes in as the text that was sent, without base64 decoding, followed by the GUID fixed
  // by the WebSocket protocol. The 20-byte SHA-1 digest becomes 28 characters.
  std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return base64(digest, sizeof digest);
}

// Headers are written in the given order and nothing is added, so Host and the upgrade headers
// must already be among them. The empty line at the end closes the header block.
std::string request_text(const Endpoint& endpoint, const Headers& headers) {
  std::string text = "GET " + endpoint.target + " HTTP/1.1\r\n";
  for (const auto& header : headers) text += header.name + ": " + header.value + "\r\n";
  text += "\r\n";
  return text;
}

}  // namespace vornix::net::detail
