/*
 * Runs an HTTP and WebSocket server on the loopback interface, with or without TLS, and lets its
 * owner script answers and inspect what clients sent. One thread runs the io_context: accept_next
 * starts an HttpSession per connection, which logs each request, answers it from the route tables
 * or hands its stream to a WsSession. Owner calls come from other threads; they reach tables and
 * logs under State's mutex, while the peer list is touched only by work posted to the server
 * thread. Sessions live through the shared pointers in their pending operations, or through
 * State's held list when nothing is pending.
 */
#include "vornix/sim/loopback_server.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace vornix::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The key is method, space, path, as in "GET /x". Lookups use the request path without its query,
// so a path registered with a query would not match.
std::string route_key(std::string_view method, std::string_view path) {
  return std::string(method) + " " + std::string(path);
}

// One step of a WebSocket peer's script, run in order on the server thread.
struct WsAction {
  enum class Kind { Text, Binary, Raw, Ping, Close, Drop };
  Kind kind;
  // Payload of a Text, Binary or Ping step, or the exact bytes of a Raw one.
  std::string data;
  // Used by Close only.
  std::uint16_t code = 1000;
  // Called once when the step is finished or skipped; may be empty, as it is for greeting frames.
  std::function<void()> done;
};

// Hides the stream type, so that plain and TLS peers fit into one list.
class WsPeer {
 public:
  virtual ~WsPeer() = default;
  virtual void enqueue(WsAction action) = 0;
  virtual void shut() = 0;
};

}  // namespace

// ---------------------------------------------------------------- state

struct LoopbackServer::State {
  // Declared first and so destroyed last, since the acceptor and the sockets of held sessions
  // depend on it.
  asio::io_context ioc;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::uint16_t port = 0;

  // Guards the tables, both logs and next_connection, which the owner's threads share with the
  // server thread.
  mutable std::mutex mutex;
  // Signalled after each new request, event or change of peers; waiters test their own condition
  // again under the mutex.
  mutable std::condition_variable changed;
  std::map<std::string, Handler> routes;
  std::map<std::string, WebSocketRoute> ws_routes;
  // Looked up before routes, so a forced answer hides a handler without removing it.
  std::map<std::string, Response> forced;
  std::vector<Request> log;
  std::vector<WsEvent> ws_events;
  std::uint64_t next_connection = 1;

  // Server thread only.
  std::vector<std::weak_ptr<WsPeer>> peers;
  // Also keeps sessions whose answer is withheld and peers that do not read. None of these has a
  // pending operation to own it, and dropping the last reference would close the socket.
  std::vector<std::shared_ptr<void>> held;  // upgrades never answered
  std::vector<std::weak_ptr<void>> connections;
  // Each holds a weak pointer, so a listed session can still end by itself; the destructor runs
  // them all.
  std::vector<std::function<void()>> closers;

  void record(Request request) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(request));
    changed.notify_all();
  }
  void record(WsEvent event) {
    std::lock_guard lock(mutex);
    ws_events.push_back(std::move(event));
    changed.notify_all();
  }
  void peers_changed() {
    std::lock_guard lock(mutex);
    changed.notify_all();
  }
  // A peer counts as open for as long as its session object lives. Call this on the server thread
  // only, as it prunes the unguarded list.
  std::size_t open_peers() {
    peers.erase(std::remove_if(peers.begin(), peers.end(), [](auto& p) { return p.expired(); }),
                peers.end());
    return peers.size();
  }

  Response answer(const Request& request) {
    // The handler is copied and then called without the lock, so it may itself add routes or read
    // the log without deadlocking on the mutex.
    Handler handler;
    {
      std::lock_guard lock(mutex);
      const std::string key = route_key(request.method, request.path());
      if (auto forced_answer = forced.find(key); forced_answer != forced.end()) return forced_answer->second;
      auto it = routes.find(key);
      if (it != routes.end()) handler = it->second;
    }
    if (!handler) return Response::text(404, "no route for " + request.method + " " + request.path());
    try {
      // An exception becomes a 500 answer instead of leaving the io_context's run and ending the
      // server thread.
      return handler(request);
    } catch (const std::exception& e) {
      return Response::text(500, std::string("handler failed: ") + e.what());
    }
  }

  // Runs fn on the server thread and waits for it (bounded).
  template <typename Fn>
  auto on_server_thread(Fn fn) {
    // The task stays on the caller's stack and is posted by reference, which works because get()
    // returns only after it has run. An exception in fn reaches the caller through the future.
    // Calling this on the server thread would deadlock, as that thread would be waiting for
    // itself.
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    asio::post(ioc, [&task] { task(); });
    return result.get();
  }

  // Applies one action to every open peer and waits until each has run it.
  std::size_t for_every_peer(WsAction::Kind kind, const std::string& data, std::uint16_t code = 1000) {
    // The promise and the counters are shared, not local, because the wait below can time out
    // while peers still hold actions that refer to them.
    auto all_done = std::make_shared<std::promise<void>>();
    auto finished = all_done->get_future();
    auto reached = std::make_shared<std::atomic<std::size_t>>(0);
    asio::post(ioc, [this, kind, data, code, all_done, reached] {
      *reached = open_peers();
      // Counts down on the server thread only, so it needs no atomic, unlike reached, which the
      // caller reads. It starts at the full number: with three peers the promise is set by the
      // third completion, even if the first finishes inside enqueue.
      auto remaining = std::make_shared<std::size_t>(*reached);
      if (*remaining == 0) {
        all_done->set_value();
        return;
      }
      for (auto& weak : peers) {
        if (auto peer = weak.lock()) {
          peer->enqueue(WsAction{kind, data, code, [remaining, all_done] {
                                   if (--*remaining == 0) all_done->set_value();
                                 }});
        } else if (--*remaining == 0) {
          all_done->set_value();
        }
      }
    });
    // After a timeout the result is still the number of peers the action was queued for, not the
    // number that ran it.
    finished.wait_for(std::chrono::seconds(30));
    return *reached;
  }
};

namespace {

using State = LoopbackServer::State;

// Closes the TCP socket beneath any TLS and WebSocket layers, without a closing handshake in
// either. Pending operations then complete with an error and release their sessions.
template <typename Stream>
void close_lowest(Stream& stream) {
  beast::error_code ignored;
  beast::get_lowest_layer(stream).close(ignored);
}

// ---------------------------------------------------------------- WebSocket peer

template <typename Stream>
class WsSession : public WsPeer, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  // Takes over the stream of the HTTP session and keeps its connection number, so events can be
  // matched with the logged upgrade request. The state is not owned and must outlive the session.
  WsSession(State* state, Stream stream, std::uint64_t connection)
      : state_(state), ws_(std::move(stream)), connection_(connection) {}

  void start(http::request<http::string_body> request, std::vector<std::string> greeting, bool read_frames) {
    // Handshakes get 30 seconds; there is no idle limit and no automatic ping, so a quiet
    // connection stays up and the client sees no pings but the scripted ones.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    // Beast calls this while a read is in progress, so a peer that does not read records no pings
    // or pongs. Capturing this instead of a shared pointer avoids a cycle, as ws_ belongs to the
    // session. Close frames are recorded in read(), where the code is known.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong)
        state_->record(WsEvent{WsEvent::Kind::Pong, connection_, std::string(payload), std::nullopt});
      if (kind == websocket::frame_type::ping)
        state_->record(WsEvent{WsEvent::Kind::Ping, connection_, std::string(payload), std::nullopt});
    });
    auto self = this->shared_from_this();
    request_ = std::move(request);
    // A peer from the start: the client may see the 101 answer before this
    // thread has finished the upgrade, and a push made then must not miss
    // it. Actions wait (busy_) until the upgrade is done.
    busy_ = true;
    state_->peers.push_back(self);
    state_->peers_changed();
    ws_.async_accept(request_, [self, greeting = std::move(greeting), read_frames](beast::error_code ec) {
      self->busy_ = false;
      if (ec) {
        self->closed_ = true;  // the waiting actions finish without effect
        self->state_->peers_changed();
        self->next();
        return;
      }
      // The greeting goes in front of whatever was queued during the upgrade: greeting A, B and a
      // waiting push C are sent as A, B, C.
      std::deque<WsAction> first;
      for (auto& text : greeting) first.push_back(WsAction{WsAction::Kind::Text, text, 1000, {}});
      self->actions_.insert(self->actions_.begin(), std::make_move_iterator(first.begin()),
                            std::make_move_iterator(first.end()));
      // A peer that reads is kept alive by its read; a hung one by the server.
      if (read_frames) {
        self->read();
      } else {
        self->state_->held.push_back(self);
      }
      self->next();
    });
  }

  // Server thread only. If a step is running, its completion picks up the new one; otherwise the
  // queue is started here.
  void enqueue(WsAction action) override {
    actions_.push_back(std::move(action));
    if (!busy_) next();
  }

  void shut() override { close_lowest(ws_); }

 private:
  // Each completion starts the next read, so there is one read at a time, and its handler keeps
  // the session alive. An error ends the chain, and the session goes once no queued step or other
  // owner holds it.
  void read() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        // Only a finished WebSocket close is recorded as a Close event; a connection that just
        // breaks leaves none.
        if (ec == websocket::error::closed) {
          auto reason = self->ws_.reason();
          std::optional<std::uint16_t> code;
          // A close frame without a status is recorded with no code.
          if (reason.code != websocket::close_code::none) code = static_cast<std::uint16_t>(reason.code);
          self->state_->record(WsEvent{WsEvent::Kind::Close, self->connection_,
                                       std::string(reason.reason.c_str()), code});
        }
        self->closed_ = true;
        self->state_->peers_changed();
        return;
      }
      auto data = beast::buffers_to_string(self->buffer_.data());
      // The read appends to the buffer, so without this the next message would arrive with the old
      // one in front of it.
      self->buffer_.consume(self->buffer_.size());
      auto kind = self->ws_.got_text() ? WsEvent::Kind::Text : WsEvent::Kind::Binary;
      self->state_->record(WsEvent{kind, self->connection_, std::move(data), std::nullopt});
      self->read();
    });
  }

  // Runs the queue one step at a time, since Beast allows only one outstanding write per stream.
  // The step stays at the front until it completes.
  void next() {
    if (actions_.empty()) {
      busy_ = false;
      return;
    }
    busy_ = true;
    auto self = this->shared_from_this();
    // The action is removed only on completion because the write refers to its data inside the
    // deque; adding at the back does not move it. Errors are ignored here so that done is still
    // called and for_every_peer is not left waiting. The default argument lets it serve handlers
    // with and without a byte count.
    auto finish = [self](beast::error_code, std::size_t = 0) {
      auto action = std::move(self->actions_.front());
      self->actions_.pop_front();
      if (action.done) action.done();
      self->next();
    };
    auto& action = actions_.front();
    // After a close the remaining steps are used up one after another without touching the stream.
    if (closed_) return finish({});
    switch (action.kind) {
      case WsAction::Kind::Text:
        // The message type stays set on the stream, so each step sets its own.
        ws_.text(true);
        ws_.async_write(asio::buffer(action.data), finish);
        break;
      case WsAction::Kind::Binary:
        ws_.binary(true);
        ws_.async_write(asio::buffer(action.data), finish);
        break;
      case WsAction::Kind::Raw:
        // Writes beneath the WebSocket layer, so the bytes must already be framed if the client is
        // to understand them. On a TLS connection they are still encrypted.
        asio::async_write(ws_.next_layer(), asio::buffer(action.data), finish);
        break;
      case WsAction::Kind::Ping:
        ws_.async_ping(websocket::ping_data(action.data.c_str()),
                       [finish](beast::error_code ec) { finish(ec); });
        break;
      case WsAction::Kind::Close: {
        // The close completes only when the client answers, which it does
        // while reading: report the frame as sent right away.
        auto done = std::move(action.done);
        // finish runs later for this same action; with done still set, the peer would be counted
        // down twice.
        action.done = nullptr;
        ws_.async_close(websocket::close_reason(action.code),
                        [finish](beast::error_code ec) { finish(ec); });
        if (done) done();
        break;
      }
      case WsAction::Kind::Drop:
        // Set before finish, which moves straight on to the next step, so that steps queued behind
        // the drop are skipped.
        closed_ = true;
        close_lowest(ws_);
        finish({});
        break;
    }
  }

  State* state_;
  websocket::stream<Stream> ws_;
  std::uint64_t connection_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  // While a step is running it is the front element.
  std::deque<WsAction> actions_;
  // True during the upgrade and while a step runs; enqueue then only adds to the queue.
  bool busy_ = false;
  // Once set it stays set, and later steps finish without effect.
  bool closed_ = false;
};

// ---------------------------------------------------------------- HTTP

template <typename Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // Serves the requests of one connection in turn until it closes, is held, or becomes a
  // WebSocket.
  HttpSession(State* state, Stream stream, std::uint64_t connection)
      : state_(state), stream_(std::move(stream)), connection_(connection) {}

  void start() {
    // A plain socket can be read at once, while TLS needs its handshake first. If that fails,
    // nothing refers to the session any more and the connection closes.
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      read();
    } else {
      auto self = this->shared_from_this();
      stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
        if (!ec) self->read();
      });
    }
  }

  void shut() { close_lowest(stream_); }

 private:
  void read() {
    // A parser handles a single message, so each request gets a new one. buffer_ is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    // A body over 64 MiB or a header over 1 MiB ends in a read error, and the connection closes
    // without an answer.
    parser_->body_limit(64 * 1024 * 1024);
    parser_->header_limit(1024 * 1024);
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->on_request(self->parser_->release());
    });
  }

  void on_request(http::request<http::string_body> req) {
    Request logged;
    logged.connection = connection_;
    logged.method = std::string(req.method_string());
    logged.target = std::string(req.target());
    for (const auto& field : req) logged.headers.emplace_back(field.name_string(), field.value());
    logged.body = req.body();
    logged.websocket_upgrade = websocket::is_upgrade(req);
    // Logged before any answer is chosen, so wait_for_requests also sees requests that are
    // refused, held or never answered.
    state_->record(logged);

    // The route is copied under the lock and its callbacks run without it, so replacing the route
    // meanwhile does not disturb this upgrade. An upgrade to a path without a WebSocket route is
    // answered like any other request.
    std::optional<WebSocketRoute> ws_route;
    if (logged.websocket_upgrade) {
      std::lock_guard lock(state_->mutex);
      auto it = state_->ws_routes.find(logged.path());
      if (it != state_->ws_routes.end()) ws_route = it->second;
    }
    if (ws_route) {
      if (!ws_route->answer_upgrade) {
        // Without this reference the session would end here and the client would see a closed
        // connection instead of silence.
        state_->held.push_back(this->shared_from_this());
        return;
      }
      std::optional<Response> refusal;
      if (ws_route->refuse) refusal = ws_route->refuse(logged);
      if (!refusal) {
        std::vector<std::string> greeting;
        if (ws_route->greeting) greeting = ws_route->greeting(logged);
        // The stream moves into the peer, so this session must not use stream_ afterwards; it ends
        // when its last handler returns.
        auto peer = std::make_shared<WsSession<Stream>>(state_, std::move(stream_), connection_);
        state_->closers.push_back([weak = std::weak_ptr<WsSession<Stream>>(peer)] {
          if (auto p = weak.lock()) p->shut();
        });
        // Bytes already read past the request belong to the WebSocket.
        peer->start(std::move(req), std::move(greeting), ws_route->read_frames);
        return;
      }
      write(req, *refusal);
      return;
    }
    Response answer = state_->answer(logged);
    if (answer.withheld) {
      state_->held.push_back(this->shared_from_this());
      return;
    }
    write(req, answer);
  }

  // The response is written by hand: Beast's field container would group
  // repeated names together, and tests need the order as given.
  void write(const http::request<http::string_body>& req, const Response& answer) {
    const bool keep_alive = req.keep_alive();
    // Shared with the completion handler, because the text must outlive the asynchronous write.
    auto text = std::make_shared<std::string>();
    *text = "HTTP/1.1 " + std::to_string(answer.status) + " " +
            std::string(http::obsolete_reason(static_cast<http::status>(answer.status))) + "\r\n";
    for (const auto& [name, value] : answer.headers) *text += name + ": " + value + "\r\n";
    // These statuses carry no body by definition, so they get no Content-Length. Otherwise the
    // length is that of the body, 5 for "hello", and a HEAD request gets the same header without
    // the body.
    const bool bodiless = answer.status < 200 || answer.status == 204 || answer.status == 304;
    if (!bodiless) *text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (!keep_alive) *text += "Connection: close\r\n";
    *text += "\r\n";
    // A body behind a bodiless status goes out all the same: tests use it
    // for bytes that follow a hand-made 101 answer.
    if (req.method() != http::verb::head) *text += answer.body;
    auto self = this->shared_from_this();
    asio::async_write(stream_, asio::buffer(*text), [self, text, keep_alive](beast::error_code ec, std::size_t) {
      if (ec) return;
      // The next request is read only after this answer is written, which keeps answers in request
      // order.
      if (keep_alive) {
        self->read();
      } else {
        beast::error_code ignored;
        // Ends only the sending direction, so the client gets the whole answer followed by the end
        // of the stream.
        beast::get_lowest_layer(self->stream_).shutdown(tcp::socket::shutdown_send, ignored);
      }
    });
  }

  State* state_;
  Stream stream_;
  std::uint64_t connection_;
  beast::flat_buffer buffer_;
  // Optional so that read() can build a fresh parser in place.
  std::optional<http::request_parser<http::string_body>> parser_;
};

template <typename Stream>
void start_session(State* state, Stream stream, std::uint64_t connection) {
  auto session = std::make_shared<HttpSession<Stream>>(state, std::move(stream), connection);
  // Weak, so that the list of closers does not keep finished sessions alive.
  state->closers.push_back([weak = std::weak_ptr<HttpSession<Stream>>(session)] {
    if (auto s = weak.lock()) s->shut();
  });
  session->start();
}

// A program the owner starts later (a terminal multiplexer in the tests)
// must not inherit the server's sockets: a listener held by another process
// keeps the port from a server started again on it.
void close_on_exec(int fd) { (void)::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Accepts one connection and then starts the next accept from the handler. Closing the acceptor
// makes the pending accept fail, which ends the chain.
void accept_next(State* state) {
  state->acceptor.async_accept([state](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    close_on_exec(socket.native_handle());
    beast::error_code ignored;
    // Sends small frames at once instead of letting TCP gather them.
    socket.set_option(tcp::no_delay(true), ignored);
    std::uint64_t connection;
    {
      std::lock_guard lock(state->mutex);
      connection = state->next_connection++;
    }
    if (state->tls) {
      start_session(state, ssl::stream<tcp::socket>(std::move(socket), *state->tls), connection);
    } else {
      start_session(state, std::move(socket), connection);
    }
    accept_next(state);
  });
}

}  // namespace

// ---------------------------------------------------------------- server

LoopbackServer::LoopbackServer(std::optional<TlsIdentity> tls, std::uint16_t port)
    : state_(std::make_unique<State>()) {
  // Certificate or key text that cannot be loaded throws here, before a port is bound or the
  // thread exists.
  if (tls) {
    state_->tls.emplace(ssl::context::tls_server);
    state_->tls->use_certificate_chain(asio::buffer(tls->certificate_pem));
    state_->tls->use_private_key(asio::buffer(tls->private_key_pem), ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  state_->acceptor.open(endpoint.protocol());
  close_on_exec(state_->acceptor.native_handle());
  // Must come before bind. It lets a server start again on a port whose earlier connections are
  // still winding down.
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // With port 0 the system picks a free port, so the real number is read back after binding.
  state_->port = state_->acceptor.local_endpoint().port();
  // The first accept must be pending before the thread starts, because run() returns as soon as
  // there is no work.
  accept_next(state_.get());
  state_->thread = std::thread([state = state_.get()] { state->ioc.run(); });
}

LoopbackServer::~LoopbackServer() {
  // Close everything on the server thread, then stop it; handlers still
  // queued are destroyed with the io_context.
  std::promise<void> closed;
  auto done = closed.get_future();
  asio::post(state_->ioc, [state = state_.get(), &closed] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    // Closing the sockets makes pending operations fail, so that sessions let go of themselves.
    for (auto& close : state->closers) close();
    state->held.clear();
    closed.set_value();
  });
  // The wait is limited in case a handler is blocking the server thread. The promise outlives the
  // join below, so the posted step's reference to it stays valid.
  done.wait_for(std::chrono::seconds(10));
  state_->ioc.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t LoopbackServer::port() const { return state_->port; }
bool LoopbackServer::tls() const { return state_->tls.has_value(); }

std::string LoopbackServer::base_url(std::string_view host) const {
  return (tls() ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port());
}

std::string LoopbackServer::ws_base(std::string_view host) const {
  return (tls() ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port());
}

// Can be called while the server runs. An existing handler for the same method and path is
// replaced, and the next lookup uses the new one.
void LoopbackServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[route_key(method, path)] = std::move(handler);
}

void LoopbackServer::websocket(std::string path, WebSocketRoute route) {
  std::lock_guard lock(state_->mutex);
  state_->ws_routes[std::move(path)] = std::move(route);
}

// Works with or without a route for the path, and lasts until stop_forcing. Upgrades taken by a
// WebSocket route do not consult it.
void LoopbackServer::force_answer(std::string method, std::string path, Response response) {
  std::lock_guard lock(state_->mutex);
  state_->forced[route_key(method, path)] = std::move(response);
}

void LoopbackServer::stop_forcing(std::string method, std::string path) {
  std::lock_guard lock(state_->mutex);
  state_->forced.erase(route_key(method, path));
}

std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

// Filters a copy of the log, comparing paths without their query.
std::vector<Request> LoopbackServer::requests_to(std::string_view path) const {
  std::vector<Request> out;
  for (auto& request : requests())
    if (request.path() == path) out.push_back(request);
  return out;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

// Counts the requests logged since the last clear_requests and returns at once if there are
// already enough. False means the limit ran out.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::seconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->log.size() >= count; });
}

// Goes through the server thread because the peer list is not guarded by the mutex. It must
// therefore not be called from a handler.
std::size_t LoopbackServer::open_websockets() const {
  return state_->on_server_thread([state = state_.get()] { return state->open_peers(); });
}

bool LoopbackServer::wait_for_websockets(std::size_t open_count, std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms, and checks the count at least once even with a limit of zero.
  while (open_websockets() < open_count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Like the other push calls, returns the number of peers reached, 0 if none is connected, after
// waiting for them to run the step.
std::size_t LoopbackServer::push_text(const std::string& text) {
  return state_->for_every_peer(WsAction::Kind::Text, text);
}
std::size_t LoopbackServer::push_binary(const std::string& data) {
  return state_->for_every_peer(WsAction::Kind::Binary, data);
}
// Suits the output of text_frame and close_frame, or deliberately odd bytes, as nothing is added
// to them.
std::size_t LoopbackServer::push_raw(const std::string& bytes) {
  return state_->for_every_peer(WsAction::Kind::Raw, bytes);
}
std::size_t LoopbackServer::send_ping(const std::string& payload) {
  return state_->for_every_peer(WsAction::Kind::Ping, payload);
}
// Returns once the close is started on each peer, without waiting for the clients to answer it.
std::size_t LoopbackServer::close_websockets(std::uint16_t code) {
  return state_->for_every_peer(WsAction::Kind::Close, {}, code);
}
std::size_t LoopbackServer::drop_websockets() { return state_->for_every_peer(WsAction::Kind::Drop, {}); }

std::vector<WsEvent> LoopbackServer::websocket_events() const {
  std::lock_guard lock(state_->mutex);
  return state_->ws_events;
}

// Events recorded before the call count too, so an earlier one of the same kind satisfies the wait
// immediately.
bool LoopbackServer::wait_for_websocket_event(WsEvent::Kind kind, std::chrono::seconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    return std::ranges::any_of(state_->ws_events, [&](const WsEvent& e) { return e.kind == kind; });
  });
}

}  // namespace vornix::sim
