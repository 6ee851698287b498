// The push channel's opening request, built as the platform's web client
// builds it (Atmosphere query, browser-style Host/Cookie/Origin).
#include <array>
#include <random>

#include "vornix/dxtrade/ws.hpp"

namespace vornix::dxtrade::ws {

namespace {
// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty text is found at every position and the
// loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string base64(const std::array<unsigned char, 16>& bytes) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Five full groups use bytes 0 to 14 and give 20 characters; `i` is then 15, the index of the
  // last byte.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(triple >> 18) & 63];
    out += alphabet[(triple >> 12) & 63];
    out += alphabet[(triple >> 6) & 63];
    out += alphabet[triple & 63];
  }
  // 16 bytes leave one: two characters and "==".
  const unsigned last = bytes[i] << 16;
  // The last byte's upper six bits make one character, its lower two the next, padded with zeros:
  // 0xff gives "/w==". The whole key is 24 characters long.
  out += alphabet[(last >> 18) & 63];
  out += alphabet[(last >> 12) & 63];
  out += "==";
  return out;
}

std::string random_key() {
  // Seeded once for each thread, so calls on different threads share no generator state and need
  // no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::array<unsigned char, 16> bytes{};
  for (auto& byte : bytes) byte = static_cast<unsigned char>(generator() & 0xff);
  return base64(bytes);
}

// A header value may hold visible characters, spaces and tabs; anything else
// (CR, LF, NUL, other controls) would split or corrupt the request.
bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and refused
    // as controls. As it is, they pass.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}
}  // namespace

// The scheme decides the transport: https becomes wss and http becomes ws. The path is appended
// directly, so `base_url` should not end in a slash.
std::string channel_url(std::string_view base_url) {
  const std::string ws_base =
      replace_all(replace_all(std::string(base_url), "https://", "wss://"), "http://", "ws://");
  return ws_base +
         "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
         "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
         "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
         "&sessionState=dx-new&guest-mode=false";
}

// Takes what stands between the scheme and the first slash, port included, so host:8443/app gives
// host:8443. A base without a scheme is read from its start.
std::string host_header(std::string_view base_url) {
  const auto scheme_end = base_url.find("://");
  const auto rest = scheme_end == std::string_view::npos ? base_url : base_url.substr(scheme_end + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

core::Result<net::Headers> opening_headers(std::string_view base_url,
                                           std::string_view cookie_header) {
  net::Headers headers{
      {"Host", host_header(base_url)},
      {"Cookie", std::string(cookie_header)},
      {"Origin", std::string(base_url)},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", random_key()},
  };
  // Host and Origin come from the base URL and Cookie from the caller, so the check runs over the
  // finished list before any of it is returned. The error names the header but leaves out its
  // value, which keeps cookies out of messages.
  for (const auto& header : headers) {
    if (!valid_header_value(header.value)) {
      return core::fail(core::Error::websocket("Failed to build WS request: invalid value for header " +
                                               header.name));
    }
  }
  return headers;
}

}  // namespace vornix::dxtrade::ws
