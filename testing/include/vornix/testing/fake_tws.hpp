#pragma once
// A scripted fake TWS / IB Gateway on 127.0.0.1 for tests and demos.
//
// It listens on a free port and speaks the TWS API socket protocol at server
// version 193: the "API\0" handshake and its reply, startApi, then
// nextValidId, managedAccounts and the data-farm notices. It answers the
// requests a trading terminal makes from a small broker state (accounts,
// account summary rows, positions, an order book, symbols, contract details,
// P&L) that the test sets up, and logs every request as its list of fields.
// A test can replace the answer to any request, push any message at any
// time, and make the server misbehave: refuse a client id in use, close in
// the middle of a message, or go silent.
//
// Everything runs on one server thread; answers written to a client never
// block longer than a few seconds. Every wait has a time limit, and the
// destructor stops the thread and closes every connection promptly. The
// program fake_tws_server (testing/tws/main) runs it on its own, for
// end-to-end runs of the terminal and for demos.
//
// The defaults serve a paper account "DU1234567" with two positions
// (100 AAPL, 50 MSFT), one working order (BUY 10 MSFT LMT 400 DAY, id 1000),
// a summary and P&L, and next valid id 1001.
//
// Default answers, to the requesting connection:
//   reqIds, reqManagedAccts   nextValidId (above every booked order id), managedAccounts
//   reqAccountSummary         the rows of the requested tags (the "$LEDGER" tags: the
//                             ledger rows), then the end; a third open subscription of
//                             one connection gets error 322
//   reqPositions              every position and positionEnd; later position changes
//                             (push_position, fills) until cancelPositions
//   reqAllOpenOrders          openOrder + orderStatus per working order, openOrderEnd
//   reqPnL                    one pnl at once, then push_pnl() and the periodic pushes
//                             until cancelPnL
//   reqMatchingSymbols        up to 16 symbols that start with the pattern or whose
//                             description holds it (any case); no match: zero of them
//   reqContractDetails        contractData per match (by conId, else by symbol, security
//                             type, currency, primary exchange), contractDataEnd; no
//                             match: error 200
//   placeOrder                as place_answer; the id of a working order modifies it, a
//                             lower id gets 103, no account with several accounts 435
//   cancelOrder               as cancel_answer (see TwsCancelAnswer)
//   reqMktData                tickReqParams, marketDataType, then the symbol's bid, ask
//                             and last (and a volume size); later push_quote() ticks until
//                             cancelMktData; unknown symbol: error 200. Without live
//                             market data (live_market_data false) a line asked for live
//                             gets error 354 and ends; once the connection has sent
//                             reqMarketDataType 3 or 4 its lines are served delayed:
//                             marketDataType 3, error 10167 and the delayed ticks 66-68;
//                             without delayed data either (delayed_market_data false)
//                             such a line gets error 10168 and ends
// A request with the wrong field count for server version 193, with text that
// is not printable ASCII, or sent before startApi gets error 320 and is noted
// in protocol_errors(). Other message ids are logged and not answered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/testing/tws_frames.hpp"

namespace vornix::testing {

// How the server treats a new connection.
enum class TwsBehaviour {
  Normal,
  // Accepts and reads, never answers (TWS showing its "accept incoming
  // connection?" dialog).
  SilentAtAccept,
  // Reads the handshake and closes without a reply (an IP that is not trusted).
  CloseAtAccept,
  // Sends the first bytes of the handshake reply, then closes.
  CloseMidReply,
  // Replies to the handshake, then answers nothing at all, startApi included.
  SilentAfterHandshake,
  // Answers startApi with half of the nextValidId frame, then closes.
  CloseMidMessage,
};

// How the server answers placeOrder for a new order id.
enum class TwsPlaceAnswer {
  Accept,  // openOrder + orderStatus "Submitted"; market orders fill if fill_market_orders
  Fill,    // accepted, then filled whole at once at the limit price or the symbol's price
  Reject,  // errMsg(orderId, 201, "Order rejected - reason:...") + orderStatus "Inactive"
  Silent,  // nothing
};

// How the server answers cancelOrder for a working order. Unknown order ids
// always get 10147, orders no longer working 10148. An order TWS has not
// acknowledged yet (PendingSubmit, ApiPending) ends "ApiCancelled" instead
// of "Cancelled".
enum class TwsCancelAnswer {
  Confirm,             // errMsg(orderId, 202) then orderStatus "Cancelled"
  ConfirmStatusFirst,  // orderStatus "Cancelled" then errMsg(orderId, 202)
  PendingThenConfirm,  // orderStatus "PendingCancel", errMsg(orderId, 202), orderStatus "Cancelled"
  NoticeOnly,          // only errMsg(orderId, cancel_notice) — the order stays working
  Silent,              // nothing
};

struct TwsNotice {
  int code = 0;
  std::string text;
};

// The default broker state of FakeTwsOptions, for tests that build on it.
std::vector<TwsSummaryRow> default_summary(const std::string& account);
std::vector<TwsPosition> default_positions(const std::string& account);  // 100 AAPL, 50 MSFT
std::vector<TwsOrder> default_orders(const std::string& account);        // BUY 10 MSFT LMT 400, id 1000
std::vector<TwsSymbolMatch> default_symbols();       // AAPL (two listings), MSFT, SPY
std::vector<TwsContractDetails> default_contracts();  // AAPL, MSFT, SPY
std::map<std::string, TwsQuote> default_quotes();    // AAPL, MSFT, SPY

struct FakeTwsOptions {
  std::uint16_t port = 0;    // 0: a free port (tests); a fixed one for demos
  int server_version = 193;  // sent as is, whatever range the client advertised
  std::string connection_time = "20250102 09:30:01 EST";
  // Frames written before the handshake reply (TWS may send others first).
  std::vector<TwsFields> frames_before_reply;
  TwsBehaviour behaviour = TwsBehaviour::Normal;
  // startApi with one of these client ids gets errMsg(-1, 326, ...) and the
  // socket is closed.
  std::set<int> client_ids_in_use;
  // After startApi: nextValidId then managedAccounts, or the other way round.
  bool accounts_before_next_id = false;
  // errMsg id -1 notices sent after the ready messages.
  std::vector<TwsNotice> connect_notices = {
      {2104, "Market data farm connection is OK:usfarm"},
      {2106, "HMDS data farm connection is OK:ushmds"},
      {2158, "Sec-def data farm connection is OK:secdefnj"},
  };
  // After startApi, openOrder + orderStatus for the working orders of the
  // connecting client id (TWS's "download open orders on connection").
  bool open_orders_at_connect = false;

  std::vector<std::string> accounts = {"DU1234567"};
  int next_valid_id = 1001;
  std::vector<TwsSummaryRow> summary = default_summary("DU1234567");
  std::vector<TwsPosition> positions = default_positions("DU1234567");
  // The order book; its working orders answer reqAllOpenOrders.
  std::vector<TwsOrder> orders = default_orders("DU1234567");
  std::vector<TwsSymbolMatch> symbols = default_symbols();
  std::vector<TwsContractDetails> contracts = default_contracts();
  TwsPnl pnl;  // first answer to reqPnL and the value of periodic pushes
  // P&L pushed to every subscription at this interval; zero: only on request
  // and push_pnl().
  std::chrono::milliseconds pnl_interval{0};
  // Prices for fills of market orders, by symbol (others fill at 100).
  std::map<std::string, double> prices = {{"AAPL", 150.25}, {"MSFT", 410.1}, {"SPY", 590.0}};

  // The quotes served to market data lines, by symbol.
  std::map<std::string, TwsQuote> quotes = default_quotes();
  // Whether the account may see live market data, and delayed data (see
  // reqMktData above).
  bool live_market_data = true;
  bool delayed_market_data = true;

  TwsPlaceAnswer place_answer = TwsPlaceAnswer::Accept;
  bool fill_market_orders = false;  // with Accept: a MKT order fills right away
  std::string reject_reason = "Order rejected - reason:Insufficient buying power";
  TwsCancelAnswer cancel_answer = TwsCancelAnswer::Confirm;
  TwsNotice cancel_notice = {399, "Order Message: the cancel request will be processed when the exchange opens"};
};

// One request as the server received it.
struct TwsRequest {
  std::uint64_t connection = 0;  // 1, 2, ... in accept order
  TwsFields fields;              // message id first
  // When the server read it (the pace a client keeps is counted with it).
  std::chrono::steady_clock::time_point received{};

  int message_id() const;  // -1 when field 0 is not a number
  // Field i, or an empty text when the request is shorter.
  const std::string& field(std::size_t i) const;
};

// Returns the messages to send to the requesting connection instead of the
// default answer, or nothing to let the default answer go out. Runs on the
// server thread, without the server's lock: it may call FakeTws's methods.
using TwsRequestHandler = std::function<std::optional<std::vector<TwsFields>>(const TwsRequest&)>;

// Outgoing message ids (client -> TWS).
namespace tws_request_id {
inline constexpr int place_order = 3;
inline constexpr int cancel_order = 4;
inline constexpr int req_ids = 8;
inline constexpr int req_contract_details = 9;
inline constexpr int req_all_open_orders = 16;
inline constexpr int req_managed_accts = 17;
inline constexpr int req_positions = 61;
inline constexpr int req_account_summary = 62;
inline constexpr int cancel_account_summary = 63;
inline constexpr int cancel_positions = 64;
inline constexpr int start_api = 71;
inline constexpr int req_matching_symbols = 81;
inline constexpr int req_pnl = 92;
inline constexpr int cancel_pnl = 93;
inline constexpr int req_mkt_data = 1;
inline constexpr int cancel_mkt_data = 2;
inline constexpr int req_market_data_type = 59;
}  // namespace tws_request_id

class FakeTws {
 public:
  explicit FakeTws(FakeTwsOptions options = {});
  ~FakeTws();
  FakeTws(const FakeTws&) = delete;
  FakeTws& operator=(const FakeTws&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:{port}"

  // ---- scripting (takes effect for the next request or connection)

  void set_behaviour(TwsBehaviour behaviour);
  void set_server_version(int version);
  void set_client_ids_in_use(std::set<int> ids);
  void set_accounts(std::vector<std::string> accounts);
  void set_next_valid_id(int order_id);
  void set_summary(std::vector<TwsSummaryRow> rows);
  void set_positions(std::vector<TwsPosition> positions);
  void set_orders(std::vector<TwsOrder> orders);
  void set_symbols(std::vector<TwsSymbolMatch> symbols);
  void set_contracts(std::vector<TwsContractDetails> contracts);
  void set_pnl(TwsPnl pnl);
  void set_place_answer(TwsPlaceAnswer answer);
  void set_fill_market_orders(bool fill);
  void set_cancel_answer(TwsCancelAnswer answer);
  void set_live_market_data(bool live);
  // While silent, no request of any connection gets an answer (they are still
  // logged); pushes still go out.
  void set_silent(bool silent);
  // Replaces (or with an empty handler removes) the handler of a request id.
  void on_request(int message_id, TwsRequestHandler handler);

  // The order book as it stands (placed, modified, filled, cancelled orders).
  std::vector<TwsOrder> orders() const;
  std::optional<TwsOrder> order(int order_id) const;

  // ---- pushes: each returns how many connections it was written to. They go
  // to connections that have passed startApi, or to one connection only.

  std::size_t push(const TwsFields& fields, std::optional<std::uint64_t> connection = std::nullopt);
  // Bytes written as they are, outside the framing (broken frames, a length
  // beyond the maximum).
  std::size_t push_raw(std::string_view bytes, std::optional<std::uint64_t> connection = std::nullopt);
  std::size_t push_notice(int code, std::string_view text, int id = -1);
  // Puts the order into the book (replacing one of the same id) and pushes
  // openOrder + orderStatus.
  std::size_t push_order(const TwsOrder& order);
  // Puts the order into the book and pushes its orderStatus only.
  std::size_t push_order_status(const TwsOrder& order);
  // Fills a booked order (whole by default) at a price: execDetails,
  // commissionReport, orderStatus and openOrder. Zero when the order is unknown.
  std::size_t fill_order(int order_id, double price, std::optional<double> quantity = std::nullopt);
  // Puts the position into the list (keyed by account and conId) and pushes it
  // to the connections whose positions request is active.
  std::size_t push_position(const TwsPosition& position);
  // Stores the symbol's quote and pushes its bid, ask and last (the present
  // ones) to every open market data line of the symbol, live or delayed as
  // the line is served. Returns the number of lines reached.
  std::size_t push_quote(const std::string& symbol, const TwsQuote& quote);
  // pnl to every active P&L subscription (with its request id).
  std::size_t push_pnl(const TwsPnl& pnl);
  // Writes the first half of the frame, then closes the connections.
  std::size_t close_mid_message(const TwsFields& fields);
  // Closes every connection at once.
  std::size_t drop_connections();

  // ---- what the clients did

  // The version texts of the handshakes received ("v100..193"), in order.
  std::vector<std::string> handshakes() const;
  // The client ids of the startApi requests received, in order.
  std::vector<int> client_ids() const;
  // Every request, in arrival order. A request is logged once its answer has
  // been written, so what a test pushes after waiting for it reaches the
  // client after that answer. Requests that came just before the client
  // closed its socket are logged too.
  std::vector<TwsRequest> requests() const;
  std::vector<TwsRequest> requests_with_id(int message_id) const;
  void clear_requests();
  // Waits (bounded) until at least count requests were logged.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Waits (bounded) until the occurrence-th request (1-based) with that
  // message id is logged, and returns it; nothing after the time limit.
  std::optional<TwsRequest> wait_for_request(int message_id,
                                             std::chrono::milliseconds limit = std::chrono::seconds(5),
                                             std::size_t occurrence = 1) const;
  // What the client sent that the protocol does not allow (a bad handshake, an
  // oversized frame, a field not ending in NUL, a request with the wrong field
  // count), one line each.
  std::vector<std::string> protocol_errors() const;

  // The symbols of the market data lines open now (requested and not
  // cancelled or refused), over every connection.
  std::vector<std::string> open_market_lines() const;

  std::size_t accepted_connections() const;
  // Connections still open (a connection being closed no longer counts).
  std::size_t open_connections() const;
  // Open connections that have passed startApi.
  std::size_t ready_connections() const;
  bool wait_for_ready(std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Waits until the number of open connections is at most count (0: the
  // client has closed its socket).
  bool wait_for_open_at_most(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  struct State;  // shared with the server thread

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vornix::testing
