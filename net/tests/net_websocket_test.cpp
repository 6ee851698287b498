// The WebSocket client against a real server on 127.0.0.1: the opening
// request on the wire, reads with time-outs, pings, closes and failures.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "net_support.hpp"
#include "vornix/net/websocket.hpp"
#include "vornix/testing/loopback_server.hpp"

namespace vornix::net {
namespace {

using namespace std::chrono_literals;
using testing::Fields;
using testing::LoopbackServer;
using testing::Request;
using testing::Response;
using testing::WebSocketRoute;
using testing::WsEvent;

// Drives WebSocket through its life against a loopback server: the opening request, redirects,
// reads, pings, closing and failures. The fixture tests share one server setup, in which a test
// replaces or adds routes before it opens the socket and then pushes frames or raw bytes for the
// client to read. Tests of the time limits build their own server per case, since they need
// different server behaviour and limits. The replay test needs no network and feeds byte sequences
// straight to the framing layer. Throughout, a read has three outcomes: an error, a time-out (an
// empty optional) or a message.
const std::string kQuery =
    "?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
    "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"
    "&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

class WebSocketTest : public ::testing::Test {
 protected:
  // Registers the default route for the fixture's tests. A test that wants other behaviour
  // registers the same path again before it opens a socket.
  void SetUp() override { server.websocket("/client/connector"); }

  std::string authority() const { return "127.0.0.1:" + std::to_string(server.port()); }
  Headers headers() const { return test::upgrade_headers(authority(), server.base_url()); }
  std::string url(const std::string& path = "/client/connector") const { return server.ws_base() + path; }

  // Opens a socket and also waits until the server counts it, so that a push made right afterwards
  // has a receiver.
  WebSocket open_ok(const std::string& path = "/client/connector") {
    auto socket = WebSocket::open(url(path), headers());
    EXPECT_TRUE(socket) << socket.error().display();
    // The ASSERT macros need a function returning void, so a throw ends the test here instead of
    // moving out of a failed Result.
    if (!socket) throw std::runtime_error("open failed");
    EXPECT_TRUE(server.wait_for_websockets(1));
    return std::move(*socket);
  }

  // Folds the three outcomes of a read into one string, so that a single EXPECT_EQ covers them and
  // shows the error text on a mismatch. The message kind is dropped; tests that care about Text,
  // Binary or Close look at the message itself.
  static std::string text_of(const core::Result<std::optional<WsMessage>>& read) {
    if (!read) return "error: " + read.error().display();
    if (!*read) return "timeout";
    return (*read)->data;
  }

  LoopbackServer server;
};

TEST_F(WebSocketTest, SendsExactlyTheCallersOpeningRequest) {
  auto sent = headers();
  auto socket = WebSocket::open(url("/client/connector" + kQuery), sent);
  ASSERT_TRUE(socket) << socket.error().display();

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].websocket_upgrade);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/client/connector" + kQuery);
  Fields expected;
  // Keeps the caller's order. The comparison below therefore fails on a header that is added,
  // dropped, reordered or respelled.
  for (const auto& h : sent) expected.emplace_back(h.name, h.value);
  EXPECT_EQ(requests[0].headers, expected);
}

TEST_F(WebSocketTest, ReceivesFramesInOrder) {
  WebSocketRoute route;
  route.greeting = [](const Request&) { return std::vector<std::string>{"first", "second|with|bars"}; };
  // Replaces the route from SetUp, and has to come before open_ok because the greeting belongs to
  // the upgrade.
  server.websocket("/client/connector", route);
  auto socket = open_ok();
  // Above 65535, the largest length a 16-bit field can hold, so a single frame of this size needs
  // the 64-bit length form.
  server.push_text(std::string(70000, 'q'));
  server.push_binary("bin");

  EXPECT_EQ(text_of(socket.read(5s)), "first");
  EXPECT_EQ(text_of(socket.read(5s)), "second|with|bars");
  EXPECT_EQ(text_of(socket.read(5s)), std::string(70000, 'q'));
  auto binary = socket.read(5s);
  ASSERT_TRUE(binary && *binary);
  EXPECT_EQ((*binary)->kind, WsMessage::Kind::Binary);
  EXPECT_EQ((*binary)->data, "bin");
}

TEST_F(WebSocketTest, TimeOutKeepsAHalfReceivedMessage) {
  auto socket = open_ok();
  EXPECT_EQ(text_of(socket.read(1s)), "timeout");

  const std::string frame = LoopbackServer::text_frame("{\"type\":\"QUOTE\",\"body\":[]}");
  // The two header bytes and the first seven of 26 payload bytes. The client already knows the
  // length and must keep this part across both time-outs below.
  server.push_raw(frame.substr(0, 9));
  EXPECT_EQ(text_of(socket.read(1s)), "timeout");
  EXPECT_EQ(text_of(socket.read(1s)), "timeout");
  // The remaining 19 bytes complete the same frame. Had a time-out thrown away the first part,
  // these would be parsed as the start of a new frame.
  server.push_raw(frame.substr(9));
  EXPECT_EQ(text_of(socket.read(10s)), "{\"type\":\"QUOTE\",\"body\":[]}");
}

TEST_F(WebSocketTest, AnswersPingsWhileReading) {
  auto socket = open_ok();
  server.send_ping("are you there");
  server.push_text("after ping");
  // One read handles the ping on the way and returns the text behind it; the ping itself never
  // shows up as a message.
  EXPECT_EQ(text_of(socket.read(5s)), "after ping");
  // The Pong reaches the server on its own time, so wait for it before looking at the recorded
  // events.
  ASSERT_TRUE(server.wait_for_websocket_event(WsEvent::Kind::Pong));
  auto events = server.websocket_events();
  ASSERT_EQ(events.size(), 1u);
  // A Pong has to carry the same payload as the Ping it answers.
  EXPECT_EQ(events[0].data, "are you there");
}

TEST_F(WebSocketTest, ServerCloseIsACloseMessageThenAnError) {
  auto socket = open_ok();
  server.push_text("last words");
  server.close_websockets(1000);
  EXPECT_EQ(text_of(socket.read(5s)), "last words");
  auto closing = socket.read(5s);
  ASSERT_TRUE(closing && *closing) << text_of(closing);
  EXPECT_EQ((*closing)->kind, WsMessage::Kind::Close);
  // The Close was handed out once as a message. From then on a read reports an error at once, not
  // a time-out, so a reading loop cannot wait forever on a finished channel.
  auto after = socket.read(1s);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, core::Error::Kind::WebSocket);
}

TEST_F(WebSocketTest, ConnectionLostMidMessageIsAnError) {
  auto socket = open_ok();
  // Header plus "cut ", four of the nine payload bytes. The fragment must be reported neither as a
  // message nor as a time-out once the connection is gone.
  server.push_raw(LoopbackServer::text_frame("cut short").substr(0, 6));
  server.drop_websockets();
  auto read = socket.read(10s);
  ASSERT_FALSE(read) << text_of(read);
  EXPECT_EQ(read.error().kind, core::Error::Kind::WebSocket);
}

TEST_F(WebSocketTest, SendsTextAndClosesWithoutStatusCode) {
  auto socket = open_ok();
  ASSERT_TRUE(socket.send_text("hello server"));
  socket.close();
  ASSERT_TRUE(server.wait_for_websocket_event(WsEvent::Kind::Close));
  auto events = server.websocket_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, WsEvent::Kind::Text);
  EXPECT_EQ(events[0].data, "hello server");
  EXPECT_EQ(events[1].kind, WsEvent::Kind::Close);
  // The Close frame had an empty body, which is different from sending code 1000.
  EXPECT_EQ(events[1].close_code, std::nullopt);
  socket.close();  // twice is harmless
  // A time-out would still be a true Result, so this demands a real error after the local close.
  EXPECT_FALSE(socket.read(1s));
  EXPECT_FALSE(socket.send_text("too late"));
}

TEST_F(WebSocketTest, FollowsRedirectsOnTheUpgrade) {
  // The location is relative and is resolved against the URL that was asked for, which keeps host
  // and port.
  server.route("GET", "/moved", [](const Request&) { return Response::redirect("/client/connector?x=1", 307); });
  auto sent = headers();
  auto socket = WebSocket::open(url("/moved"), sent);
  ASSERT_TRUE(socket) << socket.error().display();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/moved");
  EXPECT_EQ(requests[1].target, "/client/connector?x=1");
  // On the same origin the second request repeats the first one's headers unchanged, Cookie and
  // key included.
  EXPECT_EQ(requests[1].headers, requests[0].headers);
  ASSERT_TRUE(server.wait_for_websockets(1));
  EXPECT_EQ(server.push_text("arrived"), 1u);
  EXPECT_EQ(text_of(socket->read(5s)), "arrived");
}

// The opening request carries the session's Cookie: it goes to no other
// origin, whatever the server's redirect says.
TEST_F(WebSocketTest, RefusesARedirectToAnotherOrigin) {
  LoopbackServer other;
  other.websocket("/client/connector");
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string location;
    std::string named;  // the target as the error names it
  };
  const std::vector<Case> cases = {
      {"ws://localhost:" + port + "/client/connector", "ws://localhost:" + port + "/client/connector"},
      {other.ws_base() + "/client/connector", other.ws_base() + "/client/connector"},  // another port
      {"wss://127.0.0.1:" + port + "/client/connector", "wss://127.0.0.1:" + port + "/client/connector"},
      {"//localhost:" + port + "/x", "ws://localhost:" + port + "/x"},  // another host, scheme kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // Forgets the previous case's requests, so the count of one below means this case's /moved and
    // nothing after it.
    server.clear_requests();
    // Captures the case by value, because the route stays registered after this iteration ends.
    server.route("GET", "/moved", [c](const Request&) { return Response::redirect(c.location, 307); });
    auto socket = WebSocket::open(url("/moved"), headers(), 5s);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().message, "refusing a redirect to another origin: " + c.named);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  EXPECT_TRUE(other.requests().empty());
}

// A server that closes, breaks the protocol or goes silent while keeping the
// TCP connection open ends the channel within the limits; a quiet server
// that answers pings keeps it.
TEST(WebSocketLimits, NoticesAClosedOrHungPeer) {
  enum class End { Close, Error, None };
  struct Case {
    std::string name;
    bool server_reads;   // false: the server never answers a Close or a ping
    std::string pushed;  // raw bytes after the upgrade
    WsLimits limits;
    End end;
    std::string error;
  };
  // 0x88 0x00 is a final Close frame with no body; 0x83 0x00 uses a reserved opcode and so breaks
  // the protocol. The strings give their length because the zero byte would otherwise end them.
  // With idle at 300 s, far beyond the 30 s bound of the loop, only the 1 s close limit can end
  // the first two cases.
  const std::vector<Case> cases = {
      {"Close, then the connection is held open", false, std::string("\x88\x00", 2),
       {.idle = 300s, .close = 1s}, End::Close, ""},
      {"protocol error, then the connection is held open", false, std::string("\x83\x00", 2),
       {.idle = 300s, .close = 1s}, End::Error, "read failed: the closing handshake did not end within 1 second"},
      {"silence, pings unanswered", false, "", {.idle = 2s, .close = 1s}, End::Error,
       "read failed: nothing from the server for 2 seconds, not even an answer to a ping"},
      {"silence, pings answered", true, "", {.idle = 2s, .close = 1s}, End::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    WebSocketRoute route;
    // Must be set before the route is registered and the socket opened.
    route.read_frames = c.server_reads;
    server.websocket("/client/connector", route);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    auto socket = WebSocket::open(server.ws_base() + "/client/connector",
                                  test::upgrade_headers(authority, server.base_url()), c.limits);
    ASSERT_TRUE(socket) << socket.error().display();
    ASSERT_TRUE(server.wait_for_websockets(1));
    if (!c.pushed.empty()) {
      ASSERT_EQ(server.push_raw(c.pushed), 1u);
    }

    // Bounded: the healthy channel runs through three idle limits.
    std::optional<core::Result<std::optional<WsMessage>>> ended;
    const auto bound = std::chrono::steady_clock::now() + (c.end == End::None ? 6s : 30s);
    while (!ended && std::chrono::steady_clock::now() < bound) {
      auto read = socket->read(1s);
      // Time-outs keep the loop going; the first error or message ends it. Reading in slices of
      // one second lets the loop check its own bound in between.
      if (!read || *read) ended = std::move(read);
    }
    switch (c.end) {
      case End::Close:
        ASSERT_TRUE(ended) << "the channel never ended";
        // Three layers: whether the loop ended, whether the read succeeded, and whether it held a
        // message.
        ASSERT_TRUE(*ended && **ended) << (*ended ? "timeout" : ended->error().display());
        EXPECT_EQ((**ended)->kind, WsMessage::Kind::Close);
        EXPECT_FALSE(socket->read(1s));
        break;
      case End::Error:
        ASSERT_TRUE(ended) << "the channel never ended";
        ASSERT_FALSE(*ended) << "got a message";
        EXPECT_EQ(ended->error().display(), core::Error::websocket(c.error).display());
        break;
      case End::None:
        EXPECT_FALSE(ended) << (*ended ? "a message" : ended->error().display());
        // The test sends no ping of its own, so this shows that the client pinged during the
        // silence and that the answers kept the channel open.
        EXPECT_TRUE(server.wait_for_websocket_event(WsEvent::Kind::Ping));
        break;
    }
  }
}

// Bytes of a message that is still coming in are no silence, even from a
// server that answers no ping: the message arrives whole, however long it
// takes beyond the idle limit.
TEST(WebSocketLimits, AMessageComingInSlowlyIsNoSilence) {
  LoopbackServer server;
  WebSocketRoute route;
  // With no Pong to be had, only the arriving bytes can keep the channel alive.
  route.read_frames = false;
  server.websocket("/client/connector", route);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  auto socket = WebSocket::open(server.ws_base() + "/client/connector",
                                test::upgrade_headers(authority, server.base_url()), {.idle = 2s, .close = 1s});
  ASSERT_TRUE(socket) << socket.error().display();
  ASSERT_TRUE(server.wait_for_websockets(1));

  // 26 bytes, four every 0.6 s: over four seconds, twice the idle limit.
  const std::string frame = LoopbackServer::text_frame("slowly, a few bytes a time");
  std::optional<WsMessage> message;
  // Seven pushes, at offsets 0 to 24. With a wait of up to 600 ms after each, the reads take about
  // 4.2 s against an idle limit of 2 s.
  for (std::size_t sent = 0; sent < frame.size(); sent += 4) {
    ASSERT_EQ(server.push_raw(frame.substr(sent, 4)), 1u);
    auto read = socket->read(600ms);
    // A time-out passes here, being a true Result with nothing in it. Only an error, such as the
    // idle limit striking, fails the test.
    ASSERT_TRUE(read) << "at byte " << sent << ": " << read.error().display();
    if (*read) message = std::move(*read);
  }
  // The read after the last push may time out just before the message is complete, so give it one
  // longer chance.
  if (!message) {
    auto read = socket->read(5s);
    ASSERT_TRUE(read) << read.error().display();
    message = std::move(*read);
  }
  ASSERT_TRUE(message);
  EXPECT_EQ(message->data, "slowly, a few bytes a time");
}

TEST_F(WebSocketTest, OpeningFailuresAreClearErrors) {
  server.route("GET", "/loop", [](const Request&) { return Response::redirect("/loop"); });
  server.route("GET", "/forbidden", [](const Request&) { return Response::text(403, "no"); });
  // The right Sec-WebSocket-Accept depends on the key, and headers() makes a fresh random key for
  // each attempt, so a fixed value does not match.
  server.route("GET", "/bad-accept", [](const Request&) {
    return Response{101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"},
                          {"Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="}}, ""};
  });
  WebSocketRoute silent;
  // The server takes the request and stays quiet, so the attempt has to end by the client's own
  // time limit.
  silent.answer_upgrade = false;
  server.websocket("/silent", silent);
  // Nobody listens on this port, so the connection itself fails and no HTTP exchange begins.
  const std::string dead = "ws://127.0.0.1:" + std::to_string(test::dead_port()) + "/x";

  struct Case {
    std::string url;
    std::string expected;  // part of the message
  };
  const std::vector<Case> cases = {
      {url("/loop"), "too many redirects"},
      {url("/forbidden"), "upgrade refused: HTTP 403"},
      {url("/bad-accept"), "Sec-WebSocket-Accept"},
      {url("/silent"), "no answer to the upgrade request"},
      {dead, "cannot connect"},
      {"http//nowhere", "invalid WebSocket URL"},
      {"ftp://127.0.0.1/x", "unsupported URL scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto socket = WebSocket::open(c.url, headers(), 3s);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().kind, core::Error::Kind::WebSocket);
    // Only the telling part is compared, since the full message may also hold details that vary
    // between runs.
    EXPECT_NE(socket.error().message.find(c.expected), std::string::npos) << socket.error().message;
  }
}

TEST_F(WebSocketTest, RefusesRequestsThatCannotBeBuilt) {
  // A line break inside a value would start a header of its own on the wire, here X-Evil, and a
  // space is not allowed in a header name. Both must be caught before anything is sent.
  const std::vector<std::pair<Header, std::string>> cases = {
      {{"Cookie", "a=1\r\nX-Evil: 1"}, "Failed to build WS request: invalid value for header Cookie"},
      {{"Bad Name", "v"}, "Failed to build WS request: invalid header name \"Bad Name\""},
  };
  for (const auto& [header, message] : cases) {
    auto sent = headers();
    sent.push_back(header);
    auto socket = WebSocket::open(url(), sent);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), core::Error::websocket(message));
  }
  Headers keyless = headers();
  // Removes Sec-WebSocket-Key, which upgrade_headers puts last. Reordering that list would make
  // this drop another header.
  keyless.pop_back();
  auto socket = WebSocket::open(url(), keyless);
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error(), core::Error::websocket("Failed to build WS request: no Sec-WebSocket-Key header"));
  // Covers all three attempts above: none of them got as far as the server.
  EXPECT_TRUE(server.requests().empty());
}

// Computes the Sec-WebSocket-Accept value that RFC 6455 asks for: the client's key with the
// protocol's fixed GUID appended, hashed with SHA-1 and written in Base64.
std::string accept_for(const std::string& key) {
  std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // The 20-byte digest becomes 28 Base64 characters, and EVP_EncodeBlock adds a terminating zero
  // that its return value does not count.
  unsigned char out[64] = {};
  int n = EVP_EncodeBlock(out, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// Frames that arrive in the same packet as the 101 answer are not lost.
TEST_F(WebSocketTest, BytesBehindTheUpgradeAnswerAreTheFirstMessages) {
  // An ordinary route that builds the 101 by hand, so that two complete frames can follow the
  // headers as the body. The accept value is computed from the request's key, as the client would
  // otherwise refuse the upgrade.
  server.route("GET", "/eager", [](const Request& request) {
    return Response{101,
                    {{"Upgrade", "websocket"},
                     {"Connection", "Upgrade"},
                     {"Sec-WebSocket-Accept", accept_for(request.header("Sec-WebSocket-Key").value_or(""))}},
                    LoopbackServer::text_frame("early") + LoopbackServer::text_frame("bird")};
  });
  auto socket = WebSocket::open(url("/eager"), headers());
  ASSERT_TRUE(socket) << socket.error().display();
  EXPECT_EQ(text_of(socket->read(5s)), "early");
  EXPECT_EQ(text_of(socket->read(5s)), "bird");
}

TEST_F(WebSocketTest, SurvivesBeingMoved) {
  auto socket = open_ok();
  // Only the new object is used from here on; the connection and its reading state have to come
  // along with the move.
  WebSocket moved = std::move(socket);
  server.push_text("still here");
  EXPECT_EQ(text_of(moved.read(5s)), "still here");
}

// The framing layer on bytes from memory (what the fuzzer drives): each
// server byte sequence gives these reads, in order.
TEST(WebSocketReplay, ReadsWhatTheServerBytesHold) {
  // Builds an unmasked frame with a one-byte length, which holds for payloads up to 125 bytes. The
  // first byte is the final-fragment bit plus the opcode: 0x81 is a whole text, 0x01 a text with
  // more to come, and 0x80 the last continuation.
  auto frame = [](int first_byte, std::string payload) {
    // Braces make a string of these two characters; parentheses would mean a count and a fill
    // character.
    std::string bytes{static_cast<char>(first_byte), static_cast<char>(payload.size())};
    return bytes + payload;
  };
  struct Case {
    std::string name;
    std::string server_bytes;
    std::vector<std::string> reads;  // "text:…", "binary:…", "close:reason", "error:part of the text"
  };
  // In the close case, 0x03 0xe9 is status code 1001 in network byte order, which is not part of
  // the reason. The cut frame keeps two of its five payload bytes. In the masked one, 0x81 as
  // second byte is the mask bit with length 1, followed by four mask bytes and one of payload.
  // 0xC1 is a text frame with a reserved bit set.
  const std::vector<Case> cases = {
      {"two texts", frame(0x81, "one") + frame(0x81, "two"), {"text:one", "text:two", "error:End of file"}},
      {"fragments", frame(0x01, "{\"a\":") + frame(0x80, "1}"), {"text:{\"a\":1}", "error:End of file"}},
      {"ping between", frame(0x89, "p") + frame(0x81, "after"), {"text:after", "error:End of file"}},
      {"binary", frame(0x82, std::string("\0\1", 2)), {std::string("binary:\0\1", 9), "error:End of file"}},
      {"close", frame(0x88, "\x03\xe9going away") + frame(0x81, "never read"), {"close:going away", "error:the WebSocket is closed"}},
      {"cut frame", frame(0x81, "whole").substr(0, 4), {"error:End of file"}},
      {"masked by the server", "\x81\x81\x01\x02\x03\x04x", {"error:frame was masked"}},
      {"reserved bit", frame(0xC1, "x"), {"error:illegal reserved bits"}},
      {"text not UTF-8", frame(0x81, "\xff"), {"error:not valid utf8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = WebSocket::replaying(c.server_bytes);
    for (const auto& expected : c.reads) {
      auto read = socket.read(5s);
      std::string got;
      if (!read) {
        got = "error:" + read.error().display();
      } else if (!*read) {
        // No expected entry has this form, so a time-out fails the case and is shown by name.
        got = "time-out";
      } else {
        const auto& message = **read;
        got = (message.kind == WsMessage::Kind::Text     ? "text:"
               : message.kind == WsMessage::Kind::Binary ? "binary:"
                                                          : "close:") +
              message.data;
      }
      if (expected.starts_with("error:")) {
        // Drops the six characters of "error:" and looks for the rest anywhere in the error text,
        // because the wording around it is not part of the test.
        EXPECT_TRUE(got.starts_with("error:") && got.find(expected.substr(6)) != std::string::npos) << got;
      } else {
        EXPECT_EQ(got, expected);
      }
    }
  }
}

}  // namespace
}  // namespace vornix::net
