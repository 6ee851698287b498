#pragma once
// A simulated DXtrade web platform on a LoopbackServer: the login page with its
// CSRF meta tag, the JSON login that sets the session cookies, the push
// channel at "/client/connector", and a guard for authenticated endpoints.
// Tests add their own endpoints with route_authenticated() or directly on
// server().

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vornix/sim/loopback_server.hpp"

namespace vornix::sim {

struct DxtradeServerOptions {
  std::string username = "trader";
  std::string password = "s3cret pass";
  std::string csrf_token = "4f1c2b9e-csrf-token";
  // The login page itself; "{csrf}" is replaced by csrf_token.
  std::string login_page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"csrf\" content=\"{csrf}\"><title>Login</title></head>"
      "<body><div id=\"app\"></div></body></html>";
  // Set-Cookie values of the login page answer, in order.
  std::vector<std::string> page_cookies = {"DXTFID=page-7731; Path=/; Secure; HttpOnly"};
  // Set-Cookie values of a successful login, in order.
  std::vector<std::string> session_cookies = {
      "JSESSIONID=node01abcdef; Path=/; HttpOnly",
      "DXTFID=session-9912; Path=/; Secure; HttpOnly",
      "dx-auth=tok%3Dvalue; Max-Age=86400; Path=/api",
  };
  std::optional<TlsIdentity> tls;
  // true: every username and password logs in (the demo broker).
  bool accept_any_login = false;
  // The port to listen on; 0 picks a free one.
  std::uint16_t port = 0;
};

class DxtradeServer {
 public:
  explicit DxtradeServer(DxtradeServerOptions options = {});

  LoopbackServer& server() { return server_; }
  const DxtradeServerOptions& options() const { return options_; }
  // "http(s)://127.0.0.1:{port}" (or with another host name, e.g. "localhost").
  std::string base_url(std::string_view host = "127.0.0.1") const { return server_.base_url(host); }

  // Name=value pairs a client must send back after logging in (from the
  // session cookies, later ones of the same name winning).
  std::vector<std::pair<std::string, std::string>> expected_cookies() const;

  // Why a request is not authenticated, or nothing when it is: it must carry
  // X-CSRF-Token equal to the token and a Cookie header with every expected
  // cookie.
  std::optional<std::string> auth_problem(const Request& request) const;

  // Registers an endpoint that answers 403 "{problem}" unless auth_problem()
  // is empty, and otherwise calls handler.
  void route_authenticated(std::string method, std::string path, Handler handler);

  // Frames pushed to each new push channel connection, in order. The channel
  // refuses (403) upgrades that lack the session cookies.
  void set_push_greeting(std::vector<std::string> frames);

  // true: push channel connections opened from now on hang once upgraded:
  // the server still pushes, but reads nothing (no pong, no answer to a
  // Close) and never closes the TCP connection itself. false (the
  // default): they behave.
  void set_push_hung(bool hung);
  // The session expires: from now on every authenticated endpoint answers
  // 401 "session expired" until the next successful login.
  void expire_session();

 private:
  Response login(const Request& request) const;
  void open_push_channel(bool read_frames);

  DxtradeServerOptions options_;
  mutable std::mutex greeting_mutex_;
  mutable std::atomic<bool> session_expired_{false};
  std::vector<std::string> greeting_;
  LoopbackServer server_;  // last: its thread stops before the rest goes
};

}  // namespace vornix::sim
