// The client against a bare TWS peer on 127.0.0.1 that writes its bytes in
// odd pieces: frames arriving together with the handshake reply, and every
// byte in a read of its own.

#include <tws/client.hpp>
#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tws::testing::payload_of;

namespace {

// One connection, served by `script` on its own thread.
class BarePeer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns; the kernel holds the connection until accept. The thread captures
  // this, and the script runs there, so whatever a script captures by reference must outlive the
  // peer.
  explicit BarePeer(std::function<void(int fd)> script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listen_fd_, POLLIN, 0};
      // The limit lets the thread end when no client ever connects; otherwise finish() would hang
      // in join.
      if (::poll(&p, 1, 5000) != 1) return;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      // Without TCP_NODELAY the kernel could gather small writes into one segment, and
      // write_byte_by_byte would lose its point.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      script(fd);
      ::close(fd);
    });
  }
  // The join comes first because the thread may still be polling the listening socket, and because
  // destroying a joinable std::thread terminates the program.
  ~BarePeer() {
    finish();
    ::close(listen_fd_);
  }
  // Waits for the script to end (it ends when the client closes).
  void finish() {
    // The check makes a second call harmless: tests call finish() themselves and the destructor
    // calls it again.
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Reads exactly n bytes (bounded by a time limit); empty on failure.
std::string read_exactly(int fd, std::size_t n) {
  std::string out;
  // recv may return less than asked for, hence the loop. Asking for no more than is still missing
  // leaves the bytes of the next frame in the socket.
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait for more bytes, not to the whole read.
    if (::poll(&p, 1, 5000) != 1) return {};
    char buffer[4096];
    const auto got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) return {};
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// One client frame's payload.
std::string read_frame(int fd) {
  const auto prefix = read_exactly(fd, 4);
  if (prefix.size() != 4) return {};
  // Read as unsigned, since a plain char of 0x80 or more could turn negative and spoil the sum.
  const auto* b = reinterpret_cast<const unsigned char*>(prefix.data());
  // The prefix is big-endian and does not count itself: bytes 00 00 01 70 give 256 + 112 = 368
  // payload bytes.
  const std::size_t length = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
  return read_exactly(fd, length);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error return, where SIGPIPE would end the whole test program. On failure it
// gives up silently, and the test notices on the client's side.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads and discards until the client closes, for at most a minute.
void read_until_closed(int fd) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    // Each poll gets only the time still left, so a client that keeps sending cannot push the end
    // beyond the minute.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return;
    char buffer[4096];
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void write_byte_by_byte(int fd, const std::string& bytes) {
  for (char c : bytes) {
    ::send(fd, &c, 1, MSG_NOSIGNAL);
    // The pause gives the client time to read one byte before the next is sent.
    std::this_thread::sleep_for(50us);
  }
}

// The handshake reply has the server version and time as its two fields. The frames after it start
// with their message number: 9 carries the next order id, 77, and 15 the account list.
const std::string reply = tws::frame(payload_of({"193", "20250102 09:30:01 EST"}));
const std::string next_id = tws::frame(payload_of({"9", "1", "77"}));
const std::string accounts = tws::frame(payload_of({"15", "1", "DU1,DU2"}));

}  // namespace

TEST(TwsLoopback, FramesThatComeWithTheHandshakeReplyAreNotLost) {
  // Declared before the peer, because its thread writes to them and is joined no later than the
  // peer's destructor.
  std::string handshake, start_api;
  BarePeer peer([&](int fd) {
    handshake = read_exactly(fd, tws::handshake_bytes().size());
    write_all(fd, reply + next_id + accounts);  // one segment
    start_api = read_frame(fd);
    // Nothing more is expected from the client, so this read ends when the connection closes or
    // after five seconds.
    read_exactly(fd, 1);  // until the client closes
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_TRUE(client.has_value()) << client.error().message;
  EXPECT_EQ((*client)->next_order_id(), 77);
  // Destroying the client closes the connection, which ends the script's last read. Only after
  // finish() has joined the thread may the strings it wrote be read here.
  client->reset();
  peer.finish();
  EXPECT_EQ(handshake, tws::handshake_bytes());
  // The third field is the client id given to connect.
  EXPECT_EQ(tws::split_fields(start_api), (std::vector<std::string>{"71", "2", "3", ""}));
}

TEST(TwsLoopback, EveryByteInAReadOfItsOwn) {
  std::string request;
  BarePeer peer([&](int fd) {
    read_exactly(fd, tws::handshake_bytes().size());
    write_byte_by_byte(fd, reply);
    read_frame(fd);  // startApi
    write_byte_by_byte(fd, next_id + accounts);
    request = read_frame(fd);  // reqManagedAccts
    // These accounts differ from the DU1,DU2 sent at the start, so the list checked below can only
    // come from this answer and not from one remembered since connecting.
    write_byte_by_byte(fd, tws::frame(payload_of({"15", "1", "DU9,DU8"})));
    read_exactly(fd, 1);
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_TRUE(client.has_value()) << client.error().message;
  auto list = (*client)->managed_accounts(5s);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(*list, (std::vector<std::string>{"DU9", "DU8"}));
  client->reset();
  peer.finish();
  EXPECT_EQ(tws::split_fields(request), (std::vector<std::string>{"17", "1"}));
}

TEST(TwsLoopback, AHugeLengthPrefixDuringTheHandshakeIsRefusedWithoutBufferingIt) {
  BarePeer peer([&](int fd) {
    read_exactly(fd, tws::handshake_bytes().size());
    // The prefix announces 0x7fffffff = 2147483647 bytes but three follow, so the refusal has to
    // come from the prefix alone. The digits are a separate literal because \xff would otherwise
    // take them into its hex escape.
    write_all(fd, std::string("\x7f\xff\xff\xff", 4) + "193");
    read_exactly(fd, 1);
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind, tws::Error::Kind::Refused);
  EXPECT_NE(client.error().message.find("maximum"), std::string::npos) << client.error().message;
}

TEST(TwsLoopback, AFloodOfOrderMessagesKeepsTheNewestAndCountsTheRest) {
  // More order statuses than a queue holds: before the first order-update
  // stream opens (the backlog it inherits), and into a stream whose reader
  // takes nothing meanwhile. Either way the newest max_queued_messages stay,
  // the rest are counted and logged, and requests are still answered.
  constexpr std::size_t extra = 2'345;
  constexpr std::size_t total = tws::max_queued_messages + extra;
  std::string flood;
  // Ids run from 1 in sending order, so an id tells a message's place: the oldest, 1 to 2345, are
  // to be dropped and 2346 is the first to stay.
  for (std::size_t id = 1; id <= total; ++id)
    flood += tws::frame(payload_of({"3", std::to_string(id), "Submitted", "0", "1", "0", "7", "0", "0", "3", "", "0"}));
  const std::string position_end = tws::frame(payload_of({"62", "1"}));

  struct Case {
    const char* name;
    bool before_stream;
    std::string queue;  // as the log names it
  };
  for (const auto& c : {Case{"before the first stream opens", true,
                             "the order messages kept for the first order-update stream"},
                        Case{"into a stream nobody reads", false, "the order-update stream"}}) {
    SCOPED_TRACE(c.name);
    BarePeer peer([&](int fd) {
      read_exactly(fd, tws::handshake_bytes().size());
      write_all(fd, reply + next_id + accounts);
      read_frame(fd);  // startApi
      if (c.before_stream) write_all(fd, flood);
      read_frame(fd);  // reqPositions
      // The test opens its stream before it asks for positions. Having read reqPositions, the
      // script knows the stream is open and the flood will land in it.
      if (!c.before_stream) write_all(fd, flood);
      // The end of the positions follows the flood on the same connection, so once collect()
      // returns, the client has been through all the order messages and the drop count is final.
      write_all(fd, position_end);
      read_until_closed(fd);
    });
    // The log callback may run on another thread than the test's. The mutex and the lines are
    // declared before the client so that they outlive it.
    std::mutex mutex;
    std::vector<std::string> lines;
    tws::ConnectOptions options;
    options.log = [&](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    auto client = tws::Client::connect(peer.address(), 3, options);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    std::optional<tws::Subscription<tws::OrderUpdate>> stream;
    // An ASSERT inside a lambda leaves only the lambda, so the test checks stream again before
    // using it.
    const auto open_stream = [&] {
      auto opened = (*client)->order_updates();
      ASSERT_TRUE(opened.has_value()) << opened.error().message;
      stream.emplace(std::move(*opened));
    };
    if (!c.before_stream) open_stream();

    // Answered after the flood on the wire: the client still serves requests.
    auto positions = (*client)->positions(60s);
    ASSERT_TRUE(positions.has_value()) << positions.error().message;
    auto rows = positions->collect(60s);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    EXPECT_TRUE(rows->empty());

    if (c.before_stream) open_stream();
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->dropped(), extra);
    std::size_t taken = 0;
    int expected_id = static_cast<int>(extra) + 1;
    for (;;) {
      auto item = stream->try_next();
      ASSERT_TRUE(item.has_value()) << item.error().message;
      // An empty item without an error means the queue has been drained.
      if (!*item) break;
      const auto* status = std::get_if<tws::OrderStatus>(&**item);
      ASSERT_NE(status, nullptr);
      ASSERT_EQ(status->order_id, expected_id) << "the newest, in order";
      ++expected_id;
      ++taken;
    }
    EXPECT_EQ(taken, tws::max_queued_messages);
    EXPECT_EQ(expected_id, static_cast<int>(total) + 1);

    // The log lines are read below without the mutex, so the client, which writes them, has to be
    // gone first.
    client->reset();
    peer.finish();
    // One line at the first drop, then at 10, 100, ...: never a line per message.
    std::vector<std::string> expected_lines;
    // With 2345 drops this gives n = 1, 10, 100 and 1000, four lines in all.
    for (std::size_t n = 1; n <= extra; n *= 10)
      expected_lines.push_back(c.queue + ": more than " + std::to_string(tws::max_queued_messages) +
                               " messages waiting to be taken; the oldest was dropped (" + std::to_string(n) +
                               " dropped so far)");
    // The client may log other things too; only the lines about drops are compared.
    std::vector<std::string> drop_lines;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(drop_lines),
                 [](const std::string& l) { return l.find("dropped so far") != std::string::npos; });
    EXPECT_EQ(drop_lines, expected_lines);
  }
}
