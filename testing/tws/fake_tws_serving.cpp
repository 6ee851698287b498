// The fake TWS's sockets and server thread: accepting, reading, writing
// within a limit, closing, and the periodic P&L push.

#include "fake_tws_state.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornix::testing {

namespace {

// A write to a client that does not read gives up after this long and closes
// the connection, so that no push and no answer can hang a test.
constexpr auto write_limit = std::chrono::seconds(3);
// A connection the server has closed for writing is kept this long for the
// client's own close before the socket is released.
constexpr auto close_grace = std::chrono::seconds(1);

}  // namespace

void FakeTws::State::wake() {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_write, &byte, 1);
}

void FakeTws::State::problem(std::string text) {
  protocol_errors.push_back(std::move(text));
  changed.notify_all();
}

void FakeTws::State::begin_close(Connection& c) {
  if (c.closing) return;
  ::shutdown(c.fd, SHUT_WR);
  c.closing = true;
  c.closing_since = Clock::now();
  changed.notify_all();
  wake();
}

// Writes all bytes within write_limit, or closes the connection.
bool FakeTws::State::write(Connection& c, std::string_view bytes) {
  if (c.closing) return false;
  const auto deadline = Clock::now() + write_limit;
  while (!bytes.empty()) {
    auto n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A client that does not read: wait in short steps, so that a
      // stopping server does not wait out the whole limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || stop.load()) break;
      pollfd p{c.fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
      continue;
    }
    break;
  }
  if (!bytes.empty()) {
    begin_close(c);
    return false;
  }
  return true;
}

std::size_t FakeTws::State::send_to_ready(const std::vector<TwsFields>& messages) {
  std::size_t reached = 0;
  for (auto& [id, c] : connections) {
    if (!open(c) || !c.ready) continue;
    bool all = true;
    for (const auto& m : messages) all = send(c, m) && all;
    if (all) ++reached;
  }
  return reached;
}

void FakeTws::State::accept_all() {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex);
    Connection c;
    c.id = ++accepted;
    c.fd = fd;
    c.behaviour = options.behaviour;
    connections.emplace(c.id, std::move(c));
    changed.notify_all();
  }
}

// Reads what is waiting; false when the peer closed or the socket failed.
bool FakeTws::State::read_from(Connection& c) {
  char buffer[65536];
  // A bounded amount per turn, so that one busy client cannot starve the others.
  for (int turn = 0; turn < 64; ++turn) {
    auto n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (!c.closing) c.input.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

void FakeTws::State::release(std::uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  ::close(it->second.fd);
  connections.erase(it);
  changed.notify_all();
}

// Reads a connection's input and answers the requests in it. A request is
// logged once its answer has been written, so a test that has waited for
// it knows the answer went out before anything it pushes next. Requests
// that arrived just before the client closed are still logged.
void FakeTws::State::serve(std::uint64_t id) {
  std::vector<TwsRequest> requests;
  bool peer_gone = false;
  {
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it == connections.end()) return;
    peer_gone = !read_from(it->second);
    requests = take_requests(it->second);
  }
  for (const auto& request : requests) {
    TwsRequestHandler handler;
    bool answer_it = false;
    {
      std::lock_guard lock(mutex);
      auto it = connections.find(id);
      answer_it = !peer_gone && it != connections.end() && answering(it->second);
      if (auto h = handlers.find(request.message_id()); answer_it && h != handlers.end())
        handler = h->second;
    }
    std::optional<std::vector<TwsFields>> scripted;
    if (handler) scripted = handler(request);
    std::lock_guard lock(mutex);
    auto it = connections.find(id);
    if (it != connections.end()) {
      if (!scripted) {
        answer(it->second, request);  // checks the request even when it stays unanswered
      } else {
        if (request.message_id() == rid::start_api) it->second.ready = true;
        for (const auto& m : *scripted) send(it->second, m);
      }
    }
    log.push_back(request);
    changed.notify_all();
  }
  if (peer_gone) {
    std::lock_guard lock(mutex);
    release(id);
  }
}

void FakeTws::State::push_pnl_tick() {
  std::lock_guard lock(mutex);
  if (options.pnl_interval.count() <= 0 || Clock::now() < next_pnl_push) return;
  next_pnl_push = Clock::now() + options.pnl_interval;
  for (auto& [id, c] : connections)
    if (open(c) && c.ready)
      for (int req_id : c.pnls) send(c, frames::pnl(req_id, options.pnl));
}

void FakeTws::State::run() {
  while (!stop.load()) {
    std::vector<pollfd> fds = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    std::vector<std::uint64_t> ids;
    {
      std::lock_guard lock(mutex);
      const auto now = Clock::now();
      std::vector<std::uint64_t> expired;
      for (auto& [id, c] : connections) {
        if (c.closing && now - c.closing_since > close_grace) {
          expired.push_back(id);
          continue;
        }
        fds.push_back({c.fd, POLLIN, 0});
        ids.push_back(id);
      }
      for (auto id : expired) release(id);
    }
    int ready = ::poll(fds.data(), fds.size(), 50);
    if (ready < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_read, drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) accept_all();
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (fds[i + 2].revents) serve(ids[i]);
    push_pnl_tick();
  }
}

}  // namespace vornix::testing
