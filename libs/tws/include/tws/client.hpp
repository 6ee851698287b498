#pragma once
// A TWS / IB Gateway API client over one TCP connection, speaking the text
// protocol of server version 193.
//
// connect() opens the socket, performs the handshake, sends startApi and
// returns once TWS has sent both nextValidId and managedAccounts. From then
// on one reader thread owns the socket's input: it cuts frames, decodes them
// and routes each message to the request it answers (by request id), to the
// shared answer of the requests without an id (positions, all open orders),
// and to the order-update streams. Sends from any thread are queued and
// written by one writer thread at the connection's pace (pacing.hpp: at
// most 40 messages in any second, since TWS drops a client that sends more
// than 50): orders and cancels ahead of every other request, each kind in
// the order it was sent, none dropped. Only place_order waits for its turn
// (bounded by the send time-out); the other requests wait for their answers.
//
// Every request answer is a Subscription (see subscription.hpp); the
// one-shot lookups collect theirs and return the list. Every request has a
// time limit (the constants below), so nothing waits for a message that will
// never come. When the connection is lost, every open subscription ends with
// a ConnectionLost error and is_connected() turns false. Dropping the last
// reference to the client closes the socket, stops the reader thread and ends
// every open subscription with a Released error at once; a subscription never
// keeps the client alive.
//
// No queue of the client grows without bound (max_queued_messages, see
// subscription.hpp): a reader that stops taking loses the oldest messages,
// counted and logged, never the client's memory.
//
// An errMsg ends the request it names when its code says so (codes.hpp:
// ends_request), with Error::Kind::Tws and the code; notices (id -1, and the
// codes that inform) never do. Request ids count down from the top of the
// 32-bit range and order ids up from nextValidId, and neither is handed out
// where the two would meet, so an errMsg's id is never mistaken: an error for
// a request that has ended is logged and goes nowhere, never to an order.

#include <tws/codes.hpp>
#include <tws/error.hpp>
#include <tws/market_data.hpp>
#include <tws/messages.hpp>
#include <tws/pacing.hpp>
#include <tws/subscription.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tws {

// Time limits.
inline constexpr std::chrono::milliseconds default_connect_timeout{5'000};    // TCP connect
inline constexpr std::chrono::milliseconds default_handshake_timeout{5'000};  // the server version reply
inline constexpr std::chrono::milliseconds default_ready_timeout{10'000};     // nextValidId + managedAccounts
inline constexpr std::chrono::milliseconds default_request_limit{10'000};     // a snapshot or lookup answer
inline constexpr std::chrono::milliseconds default_cancel_limit{5'000};       // the answers to a cancel
inline constexpr std::chrono::milliseconds default_send_timeout{5'000};       // one request onto the socket

struct ConnectOptions {
  std::chrono::milliseconds connect_timeout = default_connect_timeout;
  std::chrono::milliseconds handshake_timeout = default_handshake_timeout;
  std::chrono::milliseconds ready_timeout = default_ready_timeout;
  std::chrono::milliseconds send_timeout = default_send_timeout;
  // How fast requests go out (pacing.hpp); only benchmarks of the round trip
  // itself change it.
  Pace pace;
  // Receives the client's diagnostic lines (a skipped message id, a message
  // that did not decode, a layout mismatch, messages dropped from a full
  // queue, the connection's end). Called on the reader thread; must not call
  // back into the client. Unset: silent.
  std::function<void(std::string_view)> log;
};

namespace detail {
class Core;
}

class Client {
 public:
  // Connects to "host:port" (e.g. "127.0.0.1:4002") as `client_id`.
  // Errors, and words their text carries:
  //   Connect  - the TCP connect failed ("Connection refused", or the
  //              system's text) or timed out ("No connection ... within");
  //   Refused  - the socket closed during the handshake ("connection reset",
  //              with "fill whole buffer" when it closed inside a message, and
  //              TWS's last errMsg if one came), TWS refused the client id
  //              (code 326, "connection reset"), or the server's version is
  //              not 193 (the text names the version);
  //   Timeout  - no server version or no readiness within the time limit.
  static Result<std::shared_ptr<Client>> connect(std::string_view address, int client_id,
                                                  ConnectOptions options = {});

  // Closes the connection; every open subscription ends with Released.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int server_version() const;
  const std::string& connection_time() const;  // TWS's text from the handshake
  int client_id() const;
  bool is_connected() const;

  // The accounts this login may trade, in TWS's order (reqManagedAccts).
  Result<std::vector<std::string>> managed_accounts(std::chrono::milliseconds limit = default_request_limit);

  // reqAccountSummary for `group` ("All": every account) and the tags, sent
  // joined by commas. Rows until the end marker, then complete; the client
  // then cancels TWS's subscription itself (TWS allows only two at a time).
  // Cancelling earlier sends cancelAccountSummary.
  Result<Subscription<AccountSummaryRow>> account_summary(
      std::string_view group, const std::vector<std::string>& tags,
      std::chrono::milliseconds limit = default_request_limit);

  // Every position of the login, complete at positionEnd (the client then
  // sends cancelPositions, ending TWS's updates). Position answers carry no
  // request id: callers that overlap share one request on the wire, and each
  // gets every row of it.
  Result<Subscription<Position>> positions(std::chrono::milliseconds limit = default_request_limit);

  // reqAllOpenOrders: openOrder, orderStatus and notices of every API client
  // (and TWS's manual orders) up to openOrderEnd. Overlapping callers share
  // one request, each getting the whole answer.
  Result<Subscription<OpenOrdersItem>> all_open_orders(
      std::chrono::milliseconds limit = default_request_limit);

  // The push stream of this client's orders: order statuses, open order
  // records, executions, commission reports and notices (id -1 notices and
  // those about an order id). Open until cancelled, the connection is lost or
  // the client is released. What arrived before the first stream was opened
  // (the open orders TWS sends on connect) is handed to that first stream:
  // the newest max_queued_messages of it, the older ones counted in that
  // stream's dropped(). Orders of other clients seen in an all-open-orders
  // answer stay out of it.
  Result<Subscription<OrderUpdate>> order_updates();

  // reqPnL for one account: updates until cancelled (cancelPnL).
  Result<Subscription<PnL>> pnl(std::string_view account, std::string_view model_code = {});

  // reqMktData: a streaming line of the contract's prices (price ticks and
  // the market data type TWS serves) until cancelled, which sends
  // cancelMktData. TWS's refusal of the line (354 not subscribed, 10168
  // delayed data not enabled, 200 unknown contract, ...) ends it with
  // Error::Kind::Tws and the code; 10167 (delayed data shown) does not.
  // `on_change`, when set, is called each time a message for the line
  // arrives and when the line ends, so that one thread can serve many
  // lines: on the reader thread, under the client's lock, so it must only
  // take note (never block, never call into the client).
  Result<Subscription<MarketDataItem>> market_data(const Contract& contract,
                                                   std::function<void()> on_change = {});

  // reqMarketDataType (market_data_type::live, ::delayed, ...): applies to
  // the lines requested after it on this connection.
  Result<void> request_market_data_type(int type);

  // The next order id: a counter seeded by nextValidId, so threads placing
  // orders at once get distinct ids. InvalidRequest "No order id left: ..."
  // once it would reach the request ids, which count down from 2147483647.
  Result<int> next_order_id();
  // The id next_order_id() would hand out now, without taking it.
  int peek_next_order_id() const;
  // Raises the counter to at least `order_id`; never lowers it (a later
  // nextValidId cannot lower it either).
  void raise_next_order_id(int order_id);

  // Sends placeOrder and returns once it is written; TWS's answer is not
  // awaited (it comes on order_updates()). A Timeout "not sent: ..." when
  // its turn did not come within the send time-out: it was taken back.
  Result<void> place_order(int order_id, const Contract& contract, const Order& order);

  // Sends cancelOrder (an empty manual cancel time: an automated cancel).
  // The subscription carries the order's statuses and the notices about it;
  // it is complete at a final status (Cancelled, ApiCancelled, Filled,
  // Inactive) or at TWS's 202 confirmation, fails with TWS's code on a
  // refusal (10147 unknown order, 10148 not cancellable, ...), and fails with
  // a Timeout when none of these comes within `limit`.
  Result<Subscription<CancelAnswer>> cancel_order(int order_id,
                                                  std::chrono::milliseconds limit = default_cancel_limit);

  // reqMatchingSymbols: up to 16 matches, in TWS's order.
  Result<std::vector<ContractDescription>> matching_symbols(
      std::string_view pattern, std::chrono::milliseconds limit = default_request_limit);

  // reqContractDetails: every match up to contractDataEnd.
  Result<std::vector<ContractDetails>> contract_details(
      const Contract& contract, std::chrono::milliseconds limit = default_request_limit);

  explicit Client(std::shared_ptr<detail::Core> core);

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace tws
