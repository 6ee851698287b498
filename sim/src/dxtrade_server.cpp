/*
 * Simulates the login page, login endpoint and push channel of a trading web server on top of a
 * LoopbackServer. The constructor registers the page, the login route and the WebSocket route, and
 * route_authenticated adds further routes behind a session check. Login hands out the configured
 * session cookies, and expected_cookies turns the same list into what the push channel and the
 * authenticated routes demand back. The callbacks run on the loopback server's thread and capture
 * this, so the object must stay where it is while the server runs.
 */
#include "vornix/sim/dxtrade_server.hpp"

#include <nlohmann/json.hpp>

namespace vornix::sim {

namespace {

// Strips spaces and tabs only; text made of nothing else gives an empty string.
std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// name=value of a Set-Cookie value (attributes dropped).
std::optional<std::pair<std::string, std::string>> cookie_pair(std::string_view set_cookie) {
  // Without a ';' find gives npos, and substr then takes the whole text.
  auto pair = set_cookie.substr(0, set_cookie.find(';'));
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{trim(pair.substr(0, eq)), trim(pair.substr(eq + 1))};
}

// Splits at ';' and then at the first '=', so "a=1; b=x=y" gives (a, 1) and (b, x=y). Items
// without '=' are skipped, and order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> cookie_header_pairs(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!header.empty()) {
    auto end = header.find(';');
    auto item = header.substr(0, end);
    if (auto eq = item.find('='); eq != std::string_view::npos)
      out.emplace_back(trim(item.substr(0, eq)), trim(item.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the pattern
  // is not expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// The server is built from options_, because the parameter has already been moved from; options_
// must therefore be initialised before server_.
DxtradeServer::DxtradeServer(DxtradeServerOptions options)
    : options_(std::move(options)), server_(options_.tls, options_.port) {
  server_.route("GET", "/", [this](const Request&) {
    Response page = Response::text(200, replace_all(options_.login_page, "{csrf}", options_.csrf_token),
                                   "text/html; charset=utf-8");
    for (const auto& cookie : options_.page_cookies) page.headers.emplace_back("Set-Cookie", cookie);
    return page;
  });
  server_.route("POST", "/api/auth/login", [this](const Request& request) { return login(request); });

  open_push_channel(true);
}

// Registering the path again replaces the stored route. Connections already upgraded keep the
// setting they began with.
void DxtradeServer::open_push_channel(bool read_frames) {
  WebSocketRoute push;
  // Each expected cookie must be present with its exact value; extra cookies and their order do
  // not matter. Returning nullopt lets the upgrade proceed.
  push.refuse = [this](const Request& request) -> std::optional<Response> {
    auto cookies = cookie_header_pairs(request.header("Cookie").value_or(""));
    for (const auto& wanted : expected_cookies())
      if (std::ranges::find(cookies, wanted) == cookies.end())
        return Response::text(403, "missing cookie " + wanted.first);
    return std::nullopt;
  };
  // Runs on the server thread while set_push_greeting may run on another, hence the lock and the
  // returned copy.
  push.greeting = [this](const Request&) {
    std::lock_guard lock(greeting_mutex_);
    return greeting_;
  };
  push.read_frames = read_frames;
  server_.websocket("/client/connector", std::move(push));
}

void DxtradeServer::set_push_hung(bool hung) { open_push_channel(!hung); }

Response DxtradeServer::login(const Request& request) const {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so fails the login.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  bool ok = body.is_object() && body.value("username", "") == options_.username &&
            body.value("password", "") == options_.password;
  if (options_.accept_any_login) ok = body.is_object() && body.contains("username") && body.contains("password");
  if (!ok) {
    return Response::json(R"({"loginInfoTO":{"successful":false,"errorCode":"BAD_CREDENTIALS"}})");
  }
  // A successful login also lifts an earlier expire_session for the authenticated routes.
  session_expired_ = false;
  Response answer = Response::json(R"({"loginInfoTO":{"successful":true}})");
  for (const auto& cookie : options_.session_cookies) answer.headers.emplace_back("Set-Cookie", cookie);
  return answer;
}

// A later cookie of the same name overwrites the value but keeps the first position: a=1, b=2, a=3
// gives (a, 3), (b, 2). Entries without '=' are left out.
std::vector<std::pair<std::string, std::string>> DxtradeServer::expected_cookies() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& cookie : options_.session_cookies) {
    auto pair = cookie_pair(cookie);
    if (!pair) continue;
    auto same = std::ranges::find_if(out, [&](auto& p) { return p.first == pair->first; });
    if (same != out.end()) {
      same->second = pair->second;
    } else {
      out.push_back(*pair);
    }
  }
  return out;
}

// Returns the first problem found, the token being checked before the cookies, or nullopt when the
// request passes.
std::optional<std::string> DxtradeServer::auth_problem(const Request& request) const {
  auto csrf = request.header("X-CSRF-Token");
  if (!csrf) return "missing X-CSRF-Token";
  if (*csrf != options_.csrf_token) return "wrong X-CSRF-Token";
  auto cookies = cookie_header_pairs(request.header("Cookie").value_or(""));
  for (const auto& wanted : expected_cookies())
    if (std::ranges::find(cookies, wanted) == cookies.end()) return "missing cookie " + wanted.first;
  return std::nullopt;
}

void DxtradeServer::route_authenticated(std::string method, std::string path, Handler handler) {
  server_.route(std::move(method), std::move(path),
                [this, handler = std::move(handler)](const Request& request) {
                  // Expiry is tested first, so an expired session gets 401 even if its token or
                  // cookies would also earn a 403.
                  if (session_expired_) return Response::text(401, "session expired");
                  if (auto problem = auth_problem(request)) return Response::text(403, *problem);
                  return handler(request);
                });
}

void DxtradeServer::expire_session() { session_expired_ = true; }

// Affects upgrades made from now on; peers already connected are not sent the new frames.
void DxtradeServer::set_push_greeting(std::vector<std::string> frames) {
  std::lock_guard lock(greeting_mutex_);
  greeting_ = std::move(frames);
}

}  // namespace vornix::sim
