#pragma once
// A real HTTP and WebSocket server on 127.0.0.1, plain or TLS: the simulated
// broker serves on it, and tests stand their own peers up with it.
//
// It listens on a free port, answers HTTP requests with the handlers the
// caller registers by method and path, upgrades registered paths to WebSocket, and
// logs every request exactly as it arrived (request line target, header names
// and values in order, body). WebSocket peers can be sent scripted frames,
// raw bytes, pings, a close, or a dropped connection. A path can be made to
// fail for a while: another answer, or none at all. Everything runs on one
// server thread; the destructor stops it and closes every connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornix::sim {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::uint64_t connection = 0;  // TCP connection that carried it: 1, 2, ... in accept order
  std::string method;
  std::string target;            // as on the request line: path and query
  Fields headers;                // in order, names and values as received
  std::string body;
  bool websocket_upgrade = false;

  std::string path() const;   // target before the first "?"
  std::string query() const;  // target after the first "?", empty without one
  // First header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
};

struct Response {
  int status = 200;
  Fields headers;    // sent in this order; a name may repeat (Set-Cookie)
  // Sent as is (pre-coded bodies carry their Content-Encoding header), even
  // behind a 101 answer, where it stands for bytes that follow the upgrade.
  std::string body;
  // Content-Length is added by the server (except for 1xx, 204 and 304).
  // true: nothing is sent at all; the connection stays open, unanswered,
  // until the server stops (a server that hangs).
  bool withheld = false;

  static Response text(int status, std::string body,
                       std::string content_type = "text/plain; charset=utf-8");
  static Response json(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
  static Response no_answer();
};

using Handler = std::function<Response(const Request&)>;

// PEM texts of the server's certificate (chain) and private key.
struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

struct WebSocketRoute {
  // false: the upgrade request is logged and never answered; the connection
  // stays open until the server stops.
  bool answer_upgrade = true;
  // When it returns a response, that response is sent instead of the upgrade.
  std::function<std::optional<Response>(const Request&)> refuse;
  // Text frames pushed right after the upgrade, in order.
  std::function<std::vector<std::string>(const Request&)> greeting;
  // false: after the upgrade the server never reads from the connection: no
  // pong, no answer to a Close, the TCP connection stays open (a hung peer).
  // Pushes still go out.
  bool read_frames = true;
};

// What a WebSocket client sent to the server.
struct WsEvent {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind = Kind::Text;
  std::uint64_t connection = 0;
  std::string data;                      // message, ping or pong payload, close reason
  std::optional<std::uint16_t> close_code;  // Close only: absent when the frame had none
};

class LoopbackServer {
 public:
  // port 0 picks a free port.
  explicit LoopbackServer(std::optional<TlsIdentity> tls = std::nullopt, std::uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  bool tls() const;
  // "http://{host}:{port}" or "https://..."; the host only names the server,
  // it always listens on 127.0.0.1.
  std::string base_url(std::string_view host = "127.0.0.1") const;
  // "ws://{host}:{port}" or "wss://...".
  std::string ws_base(std::string_view host = "127.0.0.1") const;

  // Registers (or replaces) the handler of method + path (path without query).
  // An unregistered request gets 404. A handler that throws gets 500.
  void route(std::string method, std::string path, Handler handler);
  // Upgrades GET requests to path. A plain (non-upgrade) request to the path,
  // or an upgrade to a path that has only an HTTP route, goes to route().
  void websocket(std::string path, WebSocketRoute route = {});

  // A fault for a while: from now on method + path gets `response`,
  // whatever its handler (or its authentication check) would answer; the
  // request is still logged. stop_forcing() gives the path back to its
  // handler.
  void force_answer(std::string method, std::string path, Response response);
  void stop_forcing(std::string method, std::string path);

  // Every request, WebSocket upgrades included, in arrival order.
  std::vector<Request> requests() const;
  std::vector<Request> requests_to(std::string_view path) const;
  void clear_requests();
  // Waits (bounded) until at least count requests were logged.
  bool wait_for_requests(std::size_t count,
                         std::chrono::seconds limit = std::chrono::seconds(10)) const;

  // WebSocket peers. Pushes go to every WebSocket open at that moment, an
  // upgrade still being answered included (its pushes follow the upgrade
  // and greeting), and return, once written, how many they reached.
  std::size_t open_websockets() const;
  bool wait_for_websockets(std::size_t open_count,
                           std::chrono::seconds limit = std::chrono::seconds(10)) const;
  std::size_t push_text(const std::string& text);
  std::size_t push_binary(const std::string& data);
  // Bytes written to the connection as they are, outside the framing (use
  // text_frame() to build frames and cut them anywhere).
  std::size_t push_raw(const std::string& bytes);
  std::size_t send_ping(const std::string& payload = {});
  // Close frame with the given status (1000 = normal); returns once it is
  // sent (the client answers it while reading).
  std::size_t close_websockets(std::uint16_t code = 1000);
  // Closes the TCP connections at once, without a close frame.
  std::size_t drop_websockets();

  std::vector<WsEvent> websocket_events() const;
  bool wait_for_websocket_event(WsEvent::Kind kind,
                                std::chrono::seconds limit = std::chrono::seconds(10)) const;

  // An unmasked server text frame, FIN set.
  static std::string text_frame(std::string_view payload);
  // An unmasked server Close frame with a status code (push it with
  // push_raw to leave the TCP connection open behind it).
  static std::string close_frame(std::uint16_t code = 1000);

  struct State;  // shared with the connection handlers

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vornix::sim
