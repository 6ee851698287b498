#pragma once
// The fake TWS's state behind FakeTws: its options and scripting, the
// connections, the logs, and the server thread. Every member function runs
// with the mutex held unless it says otherwise; the answers to requests are in
// fake_tws_answers.cpp, the sockets and the server thread in fake_tws_serving.cpp.

#include "vornix/testing/fake_tws.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vornix::testing {

namespace frames = tws_frames;
namespace rid = tws_request_id;
using Clock = std::chrono::steady_clock;

struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
  TwsBehaviour behaviour = TwsBehaviour::Normal;
  std::string input;
  bool handshake_done = false;
  bool mute = false;     // answers nothing (a silent server)
  bool started = false;  // startApi received
  bool ready = false;    // startApi answered: pushes go here
  bool closing = false;  // closed for writing; released after the grace time
  Clock::time_point closing_since;
  int client_id = 0;
  bool positions_active = false;
  std::set<int> summaries;
  std::set<int> pnls;
  int market_data_type = 1;                 // as the last reqMarketDataType asked
  std::map<int, std::string> market_lines;  // ticker id -> symbol
};

struct FakeTws::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeTwsOptions options;
  bool silent = false;
  std::map<int, TwsRequestHandler> handlers;

  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::map<std::uint64_t, Connection> connections;
  std::uint64_t accepted = 0;

  std::vector<TwsRequest> log;
  std::vector<std::string> handshakes;
  std::vector<int> client_ids;
  std::vector<std::string> protocol_errors;

  int highest_order_id = 0;
  std::int64_t next_perm_id = 123456789;
  std::uint32_t next_exec = 0x6543a1b2;
  Clock::time_point next_pnl_push;

  std::atomic<bool> stop{false};
  std::thread thread;

  // ---- all below run with mutex held

  void wake();

  void problem(std::string text);

  void begin_close(Connection& c);

  // Writes all bytes within write_limit, or closes the connection.
  bool write(Connection& c, std::string_view bytes);

  bool send(Connection& c, const TwsFields& fields) { return write(c, frames::frame(fields)); }

  bool open(const Connection& c) const { return !c.closing; }

  template <typename Pick>
  std::size_t send_to(const TwsFields& fields, Pick pick) {
    std::size_t reached = 0;
    const auto bytes = frames::frame(fields);
    for (auto& [id, c] : connections)
      if (open(c) && c.ready && pick(c) && write(c, bytes)) ++reached;
    return reached;
  }

  std::size_t send_to_ready(const std::vector<TwsFields>& messages);

  TwsOrder* find_order(int order_id);

  TwsOrder& upsert_order(const TwsOrder& order);

  TwsPosition& upsert_position(const TwsPosition& position);

  const TwsContractDetails* contract_of(const std::string& symbol) const;

  double price_of(const TwsOrder& o) const;

  int next_id() const { return std::max(options.next_valid_id, highest_order_id + 1); }

  // The messages of one fill of order o; the order and the position change.
  std::vector<TwsFields> fill(TwsOrder& o, double price, double quantity);

  // ---- the handshake and the requests

  // Consumes what it can of the connection's input; returns complete requests.
  std::vector<TwsRequest> take_requests(Connection& c);

  void answer_handshake(Connection& c);

  bool answering(const Connection& c) const { return !c.closing && !c.mute && !silent; }

  // Checks the shape of a request; a bad one gets error 320 and no other answer.
  bool well_formed(Connection& c, const TwsRequest& r);

  void answer(Connection& c, const TwsRequest& r);

  void start_api(Connection& c);

  void account_summary(Connection& c, const TwsRequest& r);

  void matching_symbols(Connection& c, const TwsRequest& r);

  void contract_details(Connection& c, const TwsRequest& r);

  void place_order(Connection& c, const TwsRequest& r);

  bool delayed_lines(const Connection& c) const;

  // The ticks of a quote's present prices for one line.
  std::vector<TwsFields> quote_ticks(const Connection& c, int ticker_id, const TwsQuote& q) const;

  void market_data(Connection& c, const TwsRequest& r);

  void cancel_order(Connection& c, const TwsRequest& r);

  // ---- the server thread

  void accept_all();

  // Reads what is waiting; false when the peer closed or the socket failed.
  bool read_from(Connection& c);

  void release(std::uint64_t id);

  // Reads a connection's input and answers the requests in it. A request is
  // logged once its answer has been written, so a test that has waited for
  // it knows the answer went out before anything it pushes next. Requests
  // that arrived just before the client closed are still logged.
  void serve(std::uint64_t id);

  void push_pnl_tick();

  void run();
};

}  // namespace vornix::testing
