// The loopback server's requests and responses, and the raw WebSocket
// frames it can send, none of which needs the server thread.

#include "vornix/sim/loopback_server.hpp"

#include <algorithm>
#include <cctype>

namespace vornix::sim {

namespace {

// Header names compare without regard to case. The casts are needed because tolower is undefined
// for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// ---------------------------------------------------------------- requests

std::string Request::path() const { return target.substr(0, target.find('?')); }

// Gives an empty string both for a target without '?' and for one that ends in it.
std::string Request::query() const {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Returns the first match only; header_values is the way to see a repeated header in full.
std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

std::vector<std::string> Request::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) out.push_back(v);
  return out;
}

Response Response::text(int status, std::string body, std::string content_type) {
  return Response{.status = status, .headers = {{"Content-Type", std::move(content_type)}},
                  .body = std::move(body)};
}

Response Response::json(std::string body, int status) {
  return text(status, std::move(body), "application/json");
}

Response Response::redirect(std::string location, int status) {
  return Response{.status = status, .headers = {{"Location", std::move(location)}}, .body = {}};
}

// The withheld flag makes the HTTP session keep the connection open without writing, so the status
// 0 does not reach the client.
Response Response::no_answer() { return Response{.status = 0, .headers = {}, .body = {}, .withheld = true}; }

// Builds an unmasked final close frame whose two-byte payload is the code, high byte first: 1000
// (0x03e8) gives 88 02 03 e8.
std::string LoopbackServer::close_frame(std::uint16_t code) {
  std::string frame;
  frame.push_back(static_cast<char>(0x88));
  frame.push_back(static_cast<char>(2));
  frame.push_back(static_cast<char>(code >> 8));
  frame.push_back(static_cast<char>(code & 0xff));
  return frame;
}

// Builds one unmasked, final text frame. The payload is not checked for valid UTF-8.
std::string LoopbackServer::text_frame(std::string_view payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x81));
  auto size = payload.size();
  // The length takes the shortest form. Up to 125 it fits the second byte; 126 there announces two
  // length bytes and 127 announces eight, high byte first. A payload of 300 bytes gives 126, 01,
  // 2c.
  if (size < 126) {
    frame.push_back(static_cast<char>(size));
  } else if (size <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xff));
  } else {
    frame.push_back(static_cast<char>(127));
    // Shifts from 56 down to 0 emit eight bytes: 70000 gives 00 00 00 00 00 01 11 70.
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
  }
  frame.append(payload);
  return frame;
}

}  // namespace vornix::sim
