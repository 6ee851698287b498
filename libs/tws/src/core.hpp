#pragma once
// The connection behind a Client: the socket, the reader thread and the
// routing tables that send each decoded message to the subscriptions waiting
// for it. Subscriptions reach it only through weak references, so releasing
// the Client (the only strong owner besides short-lived cancel calls) closes
// the connection.

#include <tws/answers.hpp>
#include <tws/client.hpp>
#include <tws/subscription.hpp>
#include <tws/wire.hpp>

#include "send_queue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tws::detail {

using Clock = std::chrono::steady_clock;

// Messages kept for a later taker, at most max_queued_messages: beyond that
// the oldest go, and are counted.
template <typename T>
struct Backlog {
  std::deque<T> items;
  std::size_t dropped = 0;
};

// An answer without a request id (positions, all open orders): one request
// on the wire at a time, its messages kept so that a caller who joins late
// still gets all of them (or learns that some were dropped).
template <typename T>
struct SharedAnswer {
  bool in_flight = false;
  Clock::time_point deadline{};
  Backlog<T> kept;
  std::map<std::uint64_t, std::shared_ptr<Channel<T>>> subscribers;
};

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(int fd, int client_id, ConnectOptions options);
  ~Core();

  // The handshake up to readiness; on failure the core is closed.
  Result<void> handshake(const std::string& address);

  // Closes the socket, stops the reader and ends every subscription with
  // `reason`. Idempotent.
  void close(Error reason);

  // Queues a frame for the socket, at the connection's pace (send_queue.hpp).
  Result<void> send(std::string frame_bytes, Lane lane = Lane::Other);
  // The same, and waits (at most the send time-out) until it is written.
  Result<void> send_and_wait(std::string frame_bytes, Lane lane);

  int server_version() const { return server_version_; }
  const std::string& connection_time() const { return connection_time_; }
  int client_id() const { return client_id_; }
  bool is_connected() const { return connected_.load(); }

  // Order ids count up from TWS's nextValidId; request ids count down from
  // the top of the 32-bit range. Neither is handed out once the two would
  // meet, so an errMsg's id is always the one or the other.
  Result<int> next_order_id();
  int peek_next_order_id() const;
  void raise_next_order_id(int order_id) { seed_order_id(order_id); }
  Result<int> next_request_id();
  // An id this connection handed out to a request (open or finished).
  bool is_request_id(int id) const;

  Result<Subscription<std::vector<std::string>>> managed_accounts(std::chrono::milliseconds limit);
  Result<Subscription<AccountSummaryRow>> account_summary(const std::string& frame_bytes, int req_id,
                                                          std::chrono::milliseconds limit);
  Result<Subscription<Position>> positions(std::chrono::milliseconds limit);
  Result<Subscription<OpenOrdersItem>> all_open_orders(std::chrono::milliseconds limit);
  Result<Subscription<OrderUpdate>> order_updates();
  Result<Subscription<PnL>> pnl(const std::string& frame_bytes, int req_id);
  Result<Subscription<MarketDataItem>> market_data(const std::string& frame_bytes, int ticker_id,
                                                   std::function<void()> on_change);
  Result<Subscription<CancelAnswer>> cancel_order(const std::string& frame_bytes, int order_id,
                                                  std::chrono::milliseconds limit);
  Result<Subscription<ContractDescription>> matching_symbols(const std::string& frame_bytes, int req_id,
                                                             std::chrono::milliseconds limit);
  Result<Subscription<ContractDetails>> contract_details(const std::string& frame_bytes, int req_id,
                                                         std::chrono::milliseconds limit);

 private:
  struct Outbox;  // frames the reader sends after routing, outside the lock
  template <typename T>
  using KeyedTable = std::map<int, std::pair<std::uint64_t, std::shared_ptr<Channel<T>>>>;

  // A request answered under its request id; dropping its subscription early
  // sends `cancel_frame`, if any, while TWS still serves it. `bell` rings
  // at each change of the subscription (Channel::ring_on_change).
  template <typename T>
  Result<Subscription<T>> keyed(KeyedTable<T> Core::*table, int key, const char* what,
                                std::optional<Clock::time_point> deadline, const std::string& frame_bytes,
                                std::optional<std::string> cancel_frame, std::function<void()> bell = {});
  // A request without an id, shared by overlapping callers.
  template <typename T>
  Result<Subscription<T>> shared(SharedAnswer<T> Core::*answer, const char* what, std::chrono::milliseconds limit,
                                 const std::string& request_frame, std::optional<std::string> cancel_frame);
  Error not_connected_locked() const;
  // A queue for one subscription, reporting its drops on the client's log.
  template <typename T>
  std::shared_ptr<Channel<T>> make_channel(std::string what, std::optional<Clock::time_point> deadline) const {
    return std::make_shared<Channel<T>>(std::move(what), deadline, options_.log);
  }
  // Adds `item` to `backlog`, dropping (and counting, and logging) the oldest when it is full.
  template <typename T>
  void keep(Backlog<T>& backlog, T item, std::string_view what) const {
    if (backlog.items.size() >= max_queued_messages) {
      backlog.items.pop_front();
      if (drop_worth_reporting(++backlog.dropped)) log(drop_report(what, max_queued_messages, backlog.dropped));
    }
    backlog.items.push_back(std::move(item));
  }

  void reader_loop();
  // Routes every whole frame buffered; false when the stream broke.
  bool route_buffered();
  void route(std::string_view payload, Outbox& out);
  void lose(std::string why);
  void fail_everything(const Error& error);
  Error not_connected() const;
  void log(const std::string& line) const;
  void seed_order_id(int order_id);

  // Routing of the decoded answers; the core's mutex is held.
  void on_notice(Notice notice, Outbox& out);
  void on_request_notice(const Notice& notice);
  void on_order_status(OrderStatus status);
  void on_open_order(OpenOrder order);
  void to_order_streams(OrderUpdate update);


  int fd_;
  const int client_id_;
  const ConnectOptions options_;
  int server_version_ = 0;
  std::string connection_time_;
  FrameBuffer frames_;

  std::atomic<bool> connected_{false};
  std::atomic<std::uint64_t> next_serial_{1};

  mutable std::mutex ids_mutex_;
  long long next_order_id_ = 0;                 // the next order id to hand out
  long long lowest_request_id_ = 2147483648LL;  // every request id so far is at or above it

  SendQueue outgoing_;
  std::thread reader_;

  mutable std::mutex mutex_;  // everything below
  std::condition_variable ready_changed_;
  bool closed_ = false;
  bool reader_ended_ = false;
  bool got_next_id_ = false;
  bool got_accounts_ = false;
  std::optional<Error> end_error_;       // why the connection ended
  std::optional<Notice> last_fatal_;     // 326 / 1300 from TWS
  std::optional<Notice> last_notice_;    // the last errMsg before the session was ready
  std::vector<std::string> accounts_;

  std::vector<std::shared_ptr<Channel<std::vector<std::string>>>> account_waiters_;
  bool accounts_requested_ = false;
  KeyedTable<AccountSummaryRow> summaries_;
  KeyedTable<PnL> pnls_;
  KeyedTable<MarketDataItem> market_lines_;  // by ticker id
  KeyedTable<ContractDescription> symbol_searches_;
  KeyedTable<ContractDetails> details_;
  std::multimap<int, std::pair<std::uint64_t, std::shared_ptr<Channel<CancelAnswer>>>> cancels_;
  std::map<std::uint64_t, std::shared_ptr<Channel<OrderUpdate>>> order_streams_;
  bool order_stream_opened_ = false;
  Backlog<OrderUpdate> order_backlog_;  // until the first stream opens
  SharedAnswer<Position> positions_;
  SharedAnswer<OpenOrdersItem> open_orders_;
};

}  // namespace tws::detail
