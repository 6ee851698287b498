// WebSocket client on Boost.Beast.
//
// The opening handshake is done here, on the wire, with exactly the caller's
// request (header order and Sec-WebSocket-Key included) and checked against
// the caller's key. Beast then takes over the framing: its own handshake is
// answered from memory by HandshakeReplay, which afterwards passes every byte
// straight through, starting with any frame bytes that arrived together with
// the server's 101 answer.
//
// Everything runs on one io_context driven by the calling thread. A read that
// runs out of time stays pending, and the next read() resumes it, so a
// message cut by a time-out is never lost.
//
// Nothing waits on the server for ever: a silent peer is pinged and given up
// when it stays silent (the idle limit, see BeastChannel::keep_alive), and
// once a closing handshake has begun (the server's Close frame, or Beast
// failing the connection) the read cuts the connection after the close limit.
// Without that, a server that sends its Close and then keeps the TCP
// connection open, or a connection that went half-open, would hold the
// reader for ever.

#include "vornix/net/websocket.hpp"

#include "beast_channel.hpp"
#include "header_check.hpp"
#include "seconds_text.hpp"
#include "websocket_request.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <unicode/peer_text.hpp>

namespace vornix::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using core::Error;
using core::fail;
using namespace detail;

constexpr int kMaxRedirects = 5;
constexpr auto kWriteWait = std::chrono::seconds(30);

std::string_view text(beast::string_view view) { return std::string_view(view.data(), view.size()); }

}  // namespace

// ---------------------------------------------------------------- WebSocket

namespace {

// The io_context of one WebSocket, run by whichever thread calls in.
struct Loop {
  asio::io_context ioc;

  // Runs handlers on this thread until done() holds or the deadline passes.
  template <typename Done>
  bool run_until(Clock::time_point deadline, Done done) {
    while (!done()) {
      if (ioc.stopped()) ioc.restart();
      if (ioc.run_one_until(deadline) == 0) {
        if (done()) return true;
        if (Clock::now() >= deadline || ioc.stopped()) return false;
      }
    }
    return true;
  }

  // Lets aborted operations finish after the socket was closed.
  void drain() {
    ioc.restart();
    ioc.poll();
  }
};

}  // namespace

struct WebSocket::Impl {
  Loop loop;  // first: outlives everything that uses it
  std::optional<beast::test::stream> replay_server;  // the other end of a replaying WebSocket
  WsLimits limits;
  std::unique_ptr<Channel> channel;
  bool read_pending = false;
  std::optional<ReadOutcome> finished_read;
  bool closed = false;  // close() ran, a Close came in, or the connection failed
  std::optional<Clock::time_point> close_deadline;  // set when a closing handshake began
  bool close_cut = false;  // the closing handshake ran out of time

  ~Impl() {
    if (channel) channel->drop();
    loop.drain();
    channel.reset();
  }
};

namespace {

// One connection attempt: connect, TLS, send the request, read the answer.
// Returns the channel on 101, the redirect target on 3xx.
class Attempt {
 public:
  Attempt(Loop& loop, Clock::time_point deadline, const WsLimits& limits)
      : ioc_(loop.ioc), impl_(loop), deadline_(deadline), limits_(limits) {}

  struct Result {
    std::unique_ptr<Channel> channel;
    std::optional<std::string> redirect;
  };

  core::Result<Result> run(const Endpoint& endpoint, const Headers& headers) {
    tcp::socket socket(ioc_);
    if (auto connected = connect(endpoint, socket); !connected) return fail(connected.error());
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (!endpoint.secure) return exchange(endpoint, headers, std::move(socket));

    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();  // honours SSL_CERT_FILE and SSL_CERT_DIR
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle != nullptr && *bundle != '\0') {
      beast::error_code ec;
      context.load_verify_file(bundle, ec);
      if (ec) return fail(ws_error(std::string("cannot load CA file ") + bundle + ": " + ec.message()));
    }
    ssl::stream<tcp::socket> stream(std::move(socket), context);
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification(endpoint.host));
    beast::error_code address_ec;
    asio::ip::make_address(endpoint.host, address_ec);
    if (address_ec && !SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()))
      return fail(ws_error("cannot set TLS server name " + endpoint.host));
    beast::error_code ec;
    bool done = false;
    stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    if (!wait(done, stream.next_layer())) return fail(ws_error("TLS handshake with " + endpoint.authority + " timed out"));
    if (ec) return fail(ws_error("TLS handshake with " + endpoint.authority + " failed: " + ec.message()));
    return exchange(endpoint, headers, std::move(stream));
  }

 private:
  template <typename Socket>
  bool wait(const bool& done, Socket& socket) {
    if (impl_.run_until(deadline_, [&] { return done; })) return true;
    beast::error_code ignored;
    socket.close(ignored);
    impl_.run_until(Clock::now() + std::chrono::seconds(1), [&] { return done; });
    return false;
  }

  core::Result<void> connect(const Endpoint& endpoint, tcp::socket& socket) {
    tcp::resolver resolver(ioc_);
    beast::error_code ec;
    tcp::resolver::results_type results;
    bool done = false;
    resolver.async_resolve(endpoint.host, endpoint.port,
                           [&](beast::error_code e, tcp::resolver::results_type r) {
                             ec = e;
                             results = std::move(r);
                             done = true;
                           });
    if (!impl_.run_until(deadline_, [&] { return done; })) {
      resolver.cancel();
      impl_.run_until(Clock::now() + std::chrono::seconds(1), [&] { return done; });
      return fail(ws_error("resolving " + endpoint.host + " timed out"));
    }
    if (ec) return fail(ws_error("cannot resolve " + endpoint.host + ": " + ec.message()));
    done = false;
    asio::async_connect(socket, results, [&](beast::error_code e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    if (!wait(done, socket)) return fail(ws_error("connecting to " + endpoint.authority + " timed out"));
    if (ec) return fail(ws_error("cannot connect to " + endpoint.authority + ": " + ec.message()));
    return {};
  }

  template <typename Stream>
  core::Result<Result> exchange(const Endpoint& endpoint, const Headers& headers, Stream stream) {
    auto& lowest = beast::get_lowest_layer(stream);
    std::string request = request_text(endpoint, headers);
    beast::error_code ec;
    bool done = false;
    asio::async_write(stream, asio::buffer(request), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!wait(done, lowest)) return fail(ws_error("sending the upgrade request timed out"));
    if (ec) return fail(ws_error("sending the upgrade request failed: " + ec.message()));

    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the answer's body, if any, is of no interest
    done = false;
    http::async_read_header(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!wait(done, lowest)) return fail(ws_error("no answer to the upgrade request from " + endpoint.authority));
    if (ec) return fail(ws_error("reading the upgrade answer failed: " + ec.message()));

    const auto& answer = parser.get();
    const unsigned status = answer.result_int();
    if (status >= 300 && status < 400) {
      auto location = answer.find(http::field::location);
      if (location == answer.end() || location->value().empty())
        return fail(ws_error("redirect " + std::to_string(status) + " without Location"));
      // The server's Location may end up in an error message: cleaned as its other texts are.
      return Result{nullptr, resolve_location(endpoint, unicode::clean_peer_text(std::string(location->value())))};
    }
    if (status != 101)
      return fail(ws_error("upgrade refused: HTTP " + std::to_string(status) + " " +
                           unicode::clean_peer_text(std::string(answer.reason()))));
    const Header* key = find_header(headers, "Sec-WebSocket-Key");
    auto upgrade = answer.find(http::field::upgrade);
    auto connection = answer.find(http::field::connection);
    auto accept = answer.find(http::field::sec_websocket_accept);
    if (upgrade == answer.end() || !equals_ignoring_case(text(upgrade->value()), "websocket") ||
        connection == answer.end() || !contains_token(text(connection->value()), "upgrade"))
      return fail(ws_error("the server's 101 answer is not a WebSocket upgrade"));
    if (accept == answer.end() || key == nullptr || text(accept->value()) != accept_for(key->value))
      return fail(ws_error("the server's Sec-WebSocket-Accept does not match the key"));

    std::string leftover = beast::buffers_to_string(buffer.data());
    auto channel = std::make_unique<BeastChannel<Stream>>(HandshakeReplay<Stream>(std::move(stream), std::move(leftover)));
    if (auto taken = channel->take_over(endpoint, limits_))
      return fail(ws_error("WebSocket set-up failed: " + taken.message()));
    return Result{std::move(channel), std::nullopt};
  }

  asio::io_context& ioc_;
  Loop& impl_;
  Clock::time_point deadline_;
  const WsLimits& limits_;
};

}  // namespace

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
WebSocket::~WebSocket() { close(); }

core::Result<WebSocket> WebSocket::open(const std::string& url, const Headers& headers) {
  return open(url, headers, WsLimits{});
}

core::Result<WebSocket> WebSocket::open(const std::string& url, const Headers& headers,
                                        std::chrono::seconds open_timeout) {
  return open(url, headers, WsLimits{.open = open_timeout});
}

core::Result<WebSocket> WebSocket::open(const std::string& url, const Headers& headers,
                                        const WsLimits& limits) {
  for (const auto& header : headers)
    if (auto problem = header_problem(header)) return fail(ws_error("Failed to build WS request: " + *problem));
  if (find_header(headers, "Sec-WebSocket-Key") == nullptr)
    return fail(ws_error("Failed to build WS request: no Sec-WebSocket-Key header"));

  auto endpoint = parse_url(url);
  if (!endpoint) return fail(endpoint.error());
  Headers request = headers;
  if (find_header(request, "Host") == nullptr) request.insert(request.begin(), Header{"Host", endpoint->authority});

  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  const auto deadline = Clock::now() + limits.open;
  try {
    for (int redirects = 0;; ++redirects) {
      Attempt attempt(impl->loop, deadline, impl->limits);
      auto result = attempt.run(*endpoint, request);
      if (!result) return fail(result.error());
      if (result->channel) {
        impl->channel = std::move(result->channel);
        return WebSocket(std::move(impl));
      }
      if (redirects == kMaxRedirects) return fail(ws_error("too many redirects opening " + url));
      auto next = parse_url(*result->redirect);
      if (!next) return fail(next.error());
      if (endpoint->secure && !next->secure)
        return fail(ws_error("refusing a redirect from TLS to plain text: " + *result->redirect));
      // The request carries the session's Cookie, meant for this server
      // alone; within the origin the caller's Host header stays right.
      if (!same_origin(*endpoint, *next))
        return fail(ws_error("refusing a redirect to another origin: " + *result->redirect));
      endpoint = std::move(next);
    }
  } catch (const std::exception& e) {
    return fail(ws_error(e.what()));
  }
}

WebSocket WebSocket::replaying(std::string_view server_bytes, const WsLimits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  beast::test::stream client(impl->loop.ioc);
  impl->replay_server.emplace(impl->loop.ioc);
  client.connect(*impl->replay_server);
  client.append(beast::string_view(server_bytes.data(), server_bytes.size()));
  client.close_remote();
  auto channel = std::make_unique<BeastChannel<beast::test::stream>>(
      HandshakeReplay<beast::test::stream>(std::move(client), std::string()));
  // The handshake is answered from memory and cannot fail.
  (void)channel->take_over(Endpoint{.host = "replay", .port = "80", .authority = "replay", .target = "/"}, limits);
  impl->channel = std::move(channel);
  return WebSocket(std::move(impl));
}

core::Result<std::optional<WsMessage>> WebSocket::read(std::chrono::milliseconds timeout) {
  if (!impl_ || !impl_->channel || impl_->closed) return fail(ws_error("the WebSocket is closed"));
  Impl& impl = *impl_;
  try {
    if (!impl.read_pending && !impl.finished_read) {
      impl.read_pending = true;
      impl.channel->start_read([&impl](ReadOutcome outcome) {
        impl.read_pending = false;
        impl.finished_read = std::move(outcome);
      });
    }
    // Run the loop until the read finishes or the time-out passes. Once a
    // closing handshake has begun it may take the close limit; then the
    // connection is cut, which ends the read.
    const auto deadline = Clock::now() + timeout;
    auto finished = [&] { return impl.finished_read.has_value(); };
    auto closing_began = [&] { return !impl.close_deadline && impl.channel->closing(); };
    while (!finished()) {
      if (closing_began()) impl.close_deadline = Clock::now() + impl.limits.close;
      const auto until = impl.close_deadline ? std::min(deadline, *impl.close_deadline) : deadline;
      const bool stopped_early = impl.loop.run_until(until, [&] { return finished() || closing_began(); });
      if (finished()) break;
      if (impl.close_deadline && Clock::now() >= *impl.close_deadline) {
        impl.close_cut = true;
        impl.channel->drop();
        impl.loop.run_until(Clock::now() + std::chrono::seconds(1), finished);
        break;
      }
      if (!stopped_early) break;  // the caller's time-out
    }
    if (!impl.finished_read) return std::optional<WsMessage>();
    ReadOutcome outcome = std::move(*impl.finished_read);
    impl.finished_read.reset();
    if (outcome.error == websocket::error::closed) {
      impl.closed = true;
      return std::optional<WsMessage>(
          WsMessage{WsMessage::Kind::Close, unicode::clean_peer_text(outcome.close_reason)});
    }
    if (outcome.error) {
      impl.closed = true;
      impl.channel->drop();
      std::string why = outcome.error.message();
      if (impl.channel->idle_expired()) {
        why = "nothing from the server for " + seconds_text(impl.limits.idle) +
              ", not even an answer to a ping";
      } else if (impl.close_cut || outcome.error == beast::error::timeout) {
        why = "the closing handshake did not end within " + seconds_text(impl.limits.close);
      }
      return fail(ws_error("read failed: " + why));
    }
    if (!outcome.text) return std::optional<WsMessage>(WsMessage{WsMessage::Kind::Binary, std::move(outcome.data)});
    // Every text the server pushes enters here: cleaned once, for the screen and the logs.
    return std::optional<WsMessage>(WsMessage{WsMessage::Kind::Text, unicode::clean_peer_text(outcome.data)});
  } catch (const std::exception& e) {
    impl.closed = true;
    return fail(ws_error(e.what()));
  }
}

core::Result<void> WebSocket::send_text(std::string_view text) {
  if (!impl_ || !impl_->channel || impl_->closed) return fail(ws_error("the WebSocket is closed"));
  Impl& impl = *impl_;
  try {
    std::optional<beast::error_code> written;
    impl.channel->start_write(std::make_shared<std::string>(text),
                              [&written](beast::error_code ec) { written = ec; });
    if (!impl.loop.run_until(Clock::now() + kWriteWait, [&] { return written.has_value(); })) {
      impl.closed = true;
      impl.channel->drop();
      impl.loop.run_until(Clock::now() + std::chrono::seconds(1), [&] { return written.has_value(); });
      return fail(ws_error("sending timed out"));
    }
    if (*written) {
      impl.closed = true;
      return fail(ws_error("send failed: " + written->message()));
    }
    return {};
  } catch (const std::exception& e) {
    impl.closed = true;
    return fail(ws_error(e.what()));
  }
}

void WebSocket::close() {
  if (!impl_ || !impl_->channel) return;
  Impl& impl = *impl_;
  try {
    if (!impl.closed) {
      impl.closed = true;
      bool done = false;
      impl.channel->start_close([&done](beast::error_code) { done = true; });
      impl.loop.run_until(Clock::now() + impl.limits.close, [&] { return done; });
      impl.channel->drop();
      // The close's handler refers to `done`: let it run before leaving.
      impl.loop.run_until(Clock::now() + std::chrono::seconds(1), [&] { return done; });
    }
    impl.channel->drop();
    impl.loop.drain();
  } catch (...) {
  }
}

}  // namespace vornix::net
