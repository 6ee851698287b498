/*
 * Plays the TWS end of the socket protocol for tests on a loopback TCP port. The constructor binds
 * the socket and starts one thread that runs the State's loop. That thread and the test's own
 * calls share the State, so apart from port and address the public calls below take its mutex.
 * Setters replace scripted data without sending anything, pushes hand frames to connections and
 * return how many they reached, and the observers return copies. The wait functions sleep on the
 * State's condition variable until the log or the connections satisfy them or the limit runs out.
 */
#include "vornix/testing/fake_tws.hpp"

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

#include "fake_tws_state.hpp"

namespace vornix::testing {

// ---------------------------------------------------------------- server

FakeTws::FakeTws(FakeTwsOptions options) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.options = std::move(options);
  // Scripted orders raise the highest known id: orders 3 and 7 bring it to at least 7.
  for (const auto& o : s.options.orders) s.highest_order_id = std::max(s.highest_order_id, o.order_id);
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) throw std::runtime_error("fake TWS: socket: " + std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port. getsockname then overwrites address with the port
  // really bound, which is why s.port is taken from address and not from the options.
  address.sin_port = htons(s.options.port);
  socklen_t length = sizeof address;
  int wake[2];
  // The steps stop at the first failure, and pipe2 comes last, so on the error path no pipe exists
  // and the listening socket is the one descriptor to close.
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listen_fd, 16) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    // The error text is taken before close, which may change errno.
    auto reason = std::string(std::strerror(errno));
    ::close(s.listen_fd);
    throw std::runtime_error("fake TWS: cannot listen on 127.0.0.1: " + reason);
  }
  s.wake_read = wake[0];
  s.wake_write = wake[1];
  s.port = ntohs(address.sin_port);
  s.next_pnl_push = Clock::now() + s.options.pnl_interval;
  // Started last, so the loop finds the descriptors, port and first P&L time already set. The
  // captured reference points at the heap-allocated State, which outlives the thread because the
  // destructor joins it.
  s.thread = std::thread([&s] { s.run(); });
}

// The order matters: raise the stop flag, wake the loop, join, and only then close descriptors, so
// the thread can't use one that is closed or whose number has been reused.
FakeTws::~FakeTws() {
  auto& s = *state_;
  s.stop = true;
  {
    // The lock ends with this block. Holding it across the join would deadlock with a thread that
    // needs the mutex to finish.
    std::lock_guard lock(s.mutex);
    s.wake();
  }
  if (s.thread.joinable()) s.thread.join();
  for (auto& [id, c] : s.connections) ::close(c.fd);
  ::close(s.listen_fd);
  ::close(s.wake_read);
  ::close(s.wake_write);
}

std::uint16_t FakeTws::port() const { return state_->port; }

std::string FakeTws::address() const { return "127.0.0.1:" + std::to_string(port()); }

// ---- scripting

#define VORNIX_FAKE_TWS_SETTER(name, type, member)   \
  void FakeTws::name(type value) {                   \
    std::lock_guard lock(state_->mutex);             \
    state_->options.member = std::move(value);       \
  }

// A new value replaces the whole option and has no effect until the State next reads it. set_pnl,
// for instance, just stores the figures, while push_pnl stores and sends them.
VORNIX_FAKE_TWS_SETTER(set_behaviour, TwsBehaviour, behaviour)
VORNIX_FAKE_TWS_SETTER(set_server_version, int, server_version)
VORNIX_FAKE_TWS_SETTER(set_client_ids_in_use, std::set<int>, client_ids_in_use)
VORNIX_FAKE_TWS_SETTER(set_accounts, std::vector<std::string>, accounts)
VORNIX_FAKE_TWS_SETTER(set_next_valid_id, int, next_valid_id)
VORNIX_FAKE_TWS_SETTER(set_summary, std::vector<TwsSummaryRow>, summary)
VORNIX_FAKE_TWS_SETTER(set_positions, std::vector<TwsPosition>, positions)
VORNIX_FAKE_TWS_SETTER(set_symbols, std::vector<TwsSymbolMatch>, symbols)
VORNIX_FAKE_TWS_SETTER(set_contracts, std::vector<TwsContractDetails>, contracts)
VORNIX_FAKE_TWS_SETTER(set_pnl, TwsPnl, pnl)
VORNIX_FAKE_TWS_SETTER(set_place_answer, TwsPlaceAnswer, place_answer)
VORNIX_FAKE_TWS_SETTER(set_fill_market_orders, bool, fill_market_orders)
VORNIX_FAKE_TWS_SETTER(set_cancel_answer, TwsCancelAnswer, cancel_answer)
VORNIX_FAKE_TWS_SETTER(set_live_market_data, bool, live_market_data)

#undef VORNIX_FAKE_TWS_SETTER

void FakeTws::set_orders(std::vector<TwsOrder> orders) {
  std::lock_guard lock(state_->mutex);
  // Runs before the move empties the list. The highest id never falls: after an order 9, setting a
  // book that holds just order 4 leaves it at 9.
  for (const auto& o : orders) state_->highest_order_id = std::max(state_->highest_order_id, o.order_id);
  state_->options.orders = std::move(orders);
}

void FakeTws::set_silent(bool silent) {
  std::lock_guard lock(state_->mutex);
  state_->silent = silent;
}

// There is one handler per message id: a later one replaces the earlier, and an empty one removes
// the entry.
void FakeTws::on_request(int message_id, TwsRequestHandler handler) {
  std::lock_guard lock(state_->mutex);
  if (handler)
    state_->handlers[message_id] = std::move(handler);
  else
    state_->handlers.erase(message_id);
}

std::vector<TwsOrder> FakeTws::orders() const {
  std::lock_guard lock(state_->mutex);
  return state_->options.orders;
}

std::optional<TwsOrder> FakeTws::order(int order_id) const {
  std::lock_guard lock(state_->mutex);
  // The pointer refers to the shared book, so the order is copied while the lock is still held.
  if (auto* o = state_->find_order(order_id)) return *o;
  return std::nullopt;
}

// ---- pushes

std::size_t FakeTws::push(const TwsFields& fields, std::optional<std::uint64_t> connection) {
  std::lock_guard lock(state_->mutex);
  return state_->send_to(fields, [&](const Connection& c) { return !connection || c.id == *connection; });
}

// Sends the bytes without adding a length prefix, so a test can send partial or malformed frames.
// The write is the last condition, so connections ruled out before it receive nothing.
std::size_t FakeTws::push_raw(std::string_view bytes, std::optional<std::uint64_t> connection) {
  std::lock_guard lock(state_->mutex);
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections)
    if (state_->open(c) && c.ready && (!connection || c.id == *connection) && state_->write(c, bytes))
      ++reached;
  return reached;
}

// Takes no lock itself because push does.
std::size_t FakeTws::push_notice(int code, std::string_view text, int id) {
  return push(frames::error(id, code, text));
}

std::size_t FakeTws::push_order(const TwsOrder& order) {
  std::lock_guard lock(state_->mutex);
  // The book is updated first and both frames are built from the booked entry, so they agree with
  // what a later order() call returns.
  const auto& booked = state_->upsert_order(order);
  return state_->send_to_ready({frames::open_order(booked), frames::order_status(booked)});
}

std::size_t FakeTws::push_order_status(const TwsOrder& order) {
  std::lock_guard lock(state_->mutex);
  const auto& booked = state_->upsert_order(order);
  return state_->send_to_ready({frames::order_status(booked)});
}

std::size_t FakeTws::fill_order(int order_id, double price, std::optional<double> quantity) {
  std::lock_guard lock(state_->mutex);
  auto* o = state_->find_order(order_id);
  if (!o) return 0;
  // Without a quantity the rest of the order is filled: 100 ordered with 40 filled gives 60. An
  // unknown id has already returned 0 with nothing sent.
  return state_->send_to_ready(state_->fill(*o, price, quantity.value_or(o->remaining())));
}

std::size_t FakeTws::push_position(const TwsPosition& position) {
  std::lock_guard lock(state_->mutex);
  // Stored even when no connection has positions active and the result is 0.
  state_->upsert_position(position);
  return state_->send_to(frames::position(position), [](const Connection& c) { return c.positions_active; });
}

// Counts market data lines, not connections: one client with two lines on the symbol adds 2. The
// quote is stored even if no line is open.
std::size_t FakeTws::push_quote(const std::string& symbol, const TwsQuote& quote) {
  std::lock_guard lock(state_->mutex);
  state_->options.quotes[symbol] = quote;
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections) {
    if (!state_->open(c) || !c.ready) continue;
    for (const auto& [ticker_id, line_symbol] : c.market_lines) {
      if (line_symbol != symbol) continue;
      bool all = true;
      // The send stands left of && so that the remaining ticks are still tried after one fails;
      // the other way round would skip them.
      for (const auto& tick : state_->quote_ticks(c, ticker_id, quote)) all = state_->send(c, tick) && all;
      if (all) ++reached;
    }
  }
  return reached;
}

// Counts P&L subscriptions, so a connection holding two request ids can add 2.
std::size_t FakeTws::push_pnl(const TwsPnl& pnl) {
  std::lock_guard lock(state_->mutex);
  state_->options.pnl = pnl;
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections)
    if (state_->open(c) && c.ready)
      for (int req_id : c.pnls)
        if (state_->send(c, frames::pnl(req_id, pnl))) ++reached;
  return reached;
}

std::size_t FakeTws::close_mid_message(const TwsFields& fields) {
  std::lock_guard lock(state_->mutex);
  const auto bytes = frames::frame(fields);
  // Cuts the frame in half but keeps at least one byte. Fields "9", "1", "5" make a 6-byte payload
  // and a 10-byte frame, so 5 bytes go out: the whole length prefix and one payload byte.
  const auto half = std::string_view(bytes).substr(0, std::max<std::size_t>(1, bytes.size() / 2));
  std::size_t reached = 0;
  for (auto& [id, c] : state_->connections) {
    if (!state_->open(c) || !c.ready) continue;
    if (state_->write(c, half)) ++reached;
    // Closing starts even if the write failed, so the result can be lower than the number of
    // connections closed.
    state_->begin_close(c);
  }
  return reached;
}

std::size_t FakeTws::drop_connections() {
  std::lock_guard lock(state_->mutex);
  std::size_t dropped = 0;
  for (auto& [id, c] : state_->connections) {
    // Readiness isn't checked here, so clients still in their handshake are dropped and counted
    // too.
    if (!state_->open(c)) continue;
    ::shutdown(c.fd, SHUT_RDWR);
    state_->begin_close(c);
    ++dropped;
  }
  return dropped;
}

// ---- observing

std::vector<std::string> FakeTws::handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

std::vector<int> FakeTws::client_ids() const {
  std::lock_guard lock(state_->mutex);
  return state_->client_ids;
}

std::vector<TwsRequest> FakeTws::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<TwsRequest> FakeTws::requests_with_id(int message_id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<TwsRequest> out;
  for (const auto& r : state_->log)
    if (r.message_id() == message_id) out.push_back(r);
  return out;
}

// The request waits count entries in this log, so after clearing they start again from zero.
void FakeTws::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

// Requests logged before the call count as well, so it can return at once. The wait releases the
// mutex while asleep, which lets the server thread go on logging.
bool FakeTws::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->log.size() >= count; });
}

// The occurrence counts from 1: with ids 9, 61, 9 in the log, occurrence 2 of id 9 is the third
// entry. Occurrence 0 never matches and waits out the limit. On timeout the result is empty.
std::optional<TwsRequest> FakeTws::wait_for_request(int message_id, std::chrono::milliseconds limit,
                                                    std::size_t occurrence) const {
  std::unique_lock lock(state_->mutex);
  std::optional<TwsRequest> found;
  state_->changed.wait_for(lock, limit, [&] {
    // Restarts at zero because each wake-up scans the whole log again.
    std::size_t seen = 0;
    for (const auto& r : state_->log)
      if (r.message_id() == message_id && ++seen == occurrence) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<std::string> FakeTws::protocol_errors() const {
  std::lock_guard lock(state_->mutex);
  return state_->protocol_errors;
}

// A symbol appears once per open line, so duplicates are possible.
std::vector<std::string> FakeTws::open_market_lines() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> symbols;
  for (const auto& [id, c] : state_->connections)
    if (state_->open(c))
      for (const auto& [ticker_id, symbol] : c.market_lines) symbols.push_back(symbol);
  return symbols;
}

std::size_t FakeTws::accepted_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

std::size_t FakeTws::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(
      state_->connections, [&](const auto& entry) { return state_->open(entry.second); }));
}

std::size_t FakeTws::ready_connections() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(state_->connections, [&](const auto& entry) {
    return state_->open(entry.second) && entry.second.ready;
  }));
}

// Looks at the present state, not a running total: a connection that became ready and has since
// closed doesn't count.
bool FakeTws::wait_for_ready(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(state_->connections, [&](const auto& entry) {
             return state_->open(entry.second) && entry.second.ready;
           })) >= count;
  });
}

// A count of 0 waits until no connection is open, which already holds before the first client
// connects.
bool FakeTws::wait_for_open_at_most(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(
               state_->connections, [&](const auto& entry) { return state_->open(entry.second); })) <=
           count;
  });
}

}  // namespace vornix::testing
