#pragma once
// The IBKR session as a BrokerHandle and a BrokerStreamer.
//
// IbkrHandle holds the connected TWS client until disconnect() takes it out,
// the session's shutdown flag, the current account name and what the session
// knows of each order id (whose account it is, and for the orders it placed,
// what was sent). Safe to call from any thread: the client slot, the account
// name and the order ids are each locked only while a value is copied or
// replaced, never while TWS is asked something, and never together. Every
// operation that talks to TWS is bounded by the session's Timings.
//
// IbkrStreamer owns the order-update and P&L subscriptions that connect
// opened; start() hands them to detached threads (order stream, position
// polling, P&L, and the quote thread, which reads the handle's market data
// lines) that feed one event channel. The channel closes when all of them
// have ended: after disconnect(), when the terminal drops the
// receiver, or when the connection to TWS is lost.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <tws/client.hpp>

#include "vornix/core/broker.hpp"
#include "vornix/ibkr/modify_verdicts.hpp"
#include "vornix/ibkr/order_times.hpp"
#include "vornix/ibkr/poll_trigger.hpp"
#include "vornix/ibkr/quotes.hpp"
#include "vornix/ibkr/server_link.hpp"
#include "vornix/ibkr/timings.hpp"

namespace vornix::ibkr {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

// What the session knows of one order id.
struct KnownOrder {
  // The account TWS gave the order (or the one it was placed for); empty
  // when TWS named none, as a single-account login may.
  std::string account;
  // For an order this session placed: the order as sent, standing in for
  // TWS's record until that arrives.
  std::optional<tws::OpenOrder> placed;
  // TWS's latest record of the order, from the order stream.
  std::optional<tws::OpenOrder> record;
};

// The current account and how many switches led to it.
struct AccountTurn {
  std::string account;
  std::uint64_t switches = 0;
};

class IbkrHandle final : public core::BrokerHandle {
 public:
  // At most `market_data_lines` market data lines open at once.
  IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id, ShutdownFlag shutdown,
             Timings timings = {}, std::size_t market_data_lines = default_market_data_lines);

  // A new reference to the client, or Config "IBKR client disconnected"
  // once disconnect() has taken it out.
  core::Result<std::shared_ptr<tws::Client>> client() const;
  // The current account name, copied under the read lock.
  std::string account_id() const;
  // The current account and the number of switch_account calls so far, read
  // together, so a thread that follows the account sees every switch.
  AccountTurn account_turn() const;

  // The order ids the session has seen (orders whose id text is not a
  // 32-bit decimal are passed over). Each record replaces the account known
  // for its id (a placed order keeps what was sent); the order stream
  // forgets an order once it has finished.
  void remember_orders(const std::vector<core::Order>& orders);
  void remember_order(int order_id, std::string account);
  void remember_placed(tws::OpenOrder sent);
  // TWS's record of an order: its account and the record itself.
  void remember_record(const tws::OpenOrder& record);
  std::optional<KnownOrder> known_order(int order_id) const;
  void forget_order(int order_id);
  const ShutdownFlag& shutdown_flag() const { return shutdown_; }
  const Timings& timings() const { return timings_; }
  // The market data lines of the book, read by the quote thread.
  QuoteLines& quote_lines() { return quotes_; }
  // Fired by the order stream on fills; waited on by the position poll.
  PollTrigger& position_poll() { return position_poll_; }
  // When each order's latest status arrived (the Time column).
  OrderTimes& order_times() { return order_times_; }
  // TWS's verdicts on the changes modify_order sent, which the order stream
  // hands over.
  ModifyVerdicts& modify_verdicts() { return modify_verdicts_; }
  // TWS's link to its servers, reported by the order stream and the P&L thread.
  ServerLink& server_link() { return server_link_; }

  // MARKET or LIMIT (with a price) only, a quantity and price that
  // check_order_values accepts, and an order id within TWS's 32 bits, all
  // checked before anything is sent; a stock on SMART in USD for the current
  // account. Answers "Order {id} submitted" without waiting for TWS's
  // verdict, which comes on the order stream.
  core::Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                        double quantity, const std::string& order_type,
                                        std::optional<double> limit_price,
                                        const std::string& time_in_force,
                                        std::optional<std::string> position_effect,
                                        std::optional<std::string> instrument_id) override;
  // The id must be a signed 32-bit decimal. An order of another account than
  // the current one (its account as TWS gave it, or for an id the session
  // has not seen, `account_id` when not empty) is refused and nothing is
  // sent: "Order {id} belongs to account {account}, not to the current
  // account {current}". "Order {id} cancelled" once TWS
  // confirms the cancel; "Failed to cancel order: {error}" when TWS refuses
  // it; "Cancel requested for order {id} (not yet confirmed)" when neither
  // comes within Timings::cancel_confirm_limit.
  core::Result<std::string> cancel_order(const std::string& account_id,
                                         const std::string& order_id) override;
  // Each cancel as cancel_order checks and answers it, but every cancel is
  // sent before the first confirmation is awaited, so that the confirmations
  // of all of them take about as long as one.
  std::vector<core::Result<std::string>> cancel_orders(const std::string& account_id,
                                                       const std::vector<std::string>& order_ids) override;
  // STP (stop price in auxPrice) or, with a limit price, STP LMT (limit in
  // lmtPrice), checked and sent as place_order sends: "Order {id} submitted".
  core::Result<std::string> place_stop_order(const std::string& symbol, const std::string& side,
                                             double quantity, double stop_price,
                                             std::optional<double> limit_price,
                                             const std::string& time_in_force) override;
  // placeOrder with the order's own id: the order as the session knows it
  // (TWS's record, else what was sent), with the new quantity and the prices
  // its type has; the change must give each of them. Waits at most
  // Timings::cancel_confirm_limit for TWS's verdict: "Order {id} modified"
  // when TWS's record shows the change; Config "Modify of {id} refused:
  // {reason}; the order stands as it was" when TWS refuses it; "Modify of
  // {id} sent; TWS has not confirmed it yet" when neither comes in time.
  // Refused unsent: an id that is not a 32-bit decimal, an order the session
  // has no record of, one of another account, one that is not a stock.
  core::Result<std::string> modify_order(const std::string& order_id, const core::OrderChange& change) override;
  // A market order for the position's whole quantity on the opposite side,
  // for the position's own account. `position_code` is the position's uid
  // "{account}-{conId}" (another text: the symbol in the current account);
  // the quantity is read fresh from TWS. "Order {id} submitted", or
  // "No open position in {symbol}" when TWS holds none.
  core::Result<std::string> close_position(const std::string& position_code,
                                           const std::string& symbol) override;
  core::Result<std::vector<core::SymbolSuggest>> search_symbol(const std::string& text) override;
  // From the first contract details of the stock on SMART in USD.
  core::Result<core::Instrument> get_instrument_info(const std::string& symbol) override;
  // Replaces the account name and counts the switch; sends nothing itself
  // and never fails. The P&L thread follows: it sends AccountSwitched, the
  // new account's positions, open orders and summary, and moves the P&L
  // subscription to it.
  core::Result<void> switch_account(const std::string& account_id) override;
  // One market data line for each symbol (a stock on SMART in USD), within
  // the limit of lines, most important first; the lines follow each new
  // set once it has settled (see QuoteLines). Returns without waiting for TWS.
  core::Result<void> keep_quotes(const std::vector<std::string>& symbols) override;
  // The current account's positions and open orders (those whose record
  // names the account or none); the open orders of every account are
  // remembered. A request that fails or times out is an error, so a refresh
  // keeps the lists it has rather than showing them empty.
  core::Result<std::optional<std::vector<core::Position>>> get_positions() override;
  core::Result<std::optional<std::vector<core::Order>>> get_orders() override;
  std::string broker_name() const override { return "ibkr"; }
  std::string current_account_id() const override { return account_id(); }
  // "client id {id}": the id TWS knows this session by.
  std::string session_label() const override { return "client id " + std::to_string(client_id_); }
  // Sets the shutdown flag, cancels the quote lines and releases the client,
  // which closes the connection and ends its subscriptions. Any number of calls.
  void disconnect() override;

 private:
  // Takes the next order id (refusing one that would meet the request ids),
  // remembers what is sent under it and sends it: "Order {id} submitted".
  core::Result<std::string> submit(tws::Client& client, const tws::Contract& contract, const tws::Order& order);

  ShutdownFlag shutdown_;
  const int client_id_;
  mutable std::mutex client_mutex_;
  std::shared_ptr<tws::Client> client_slot_;
  mutable std::shared_mutex account_mutex_;
  std::string account_id_;
  std::uint64_t switches_ = 0;
  mutable std::mutex orders_mutex_;
  std::unordered_map<int, KnownOrder> known_orders_;
  const Timings timings_;
  QuoteLines quotes_;
  PollTrigger position_poll_;
  OrderTimes order_times_;
  ModifyVerdicts modify_verdicts_;
  ServerLink server_link_;
};

class IbkrStreamer final : public core::BrokerStreamer {
 public:
  IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates,
               tws::Subscription<tws::PnL> pnl_updates, std::shared_ptr<IbkrHandle> handle,
               ShutdownFlag shutdown);

  // Starts the coordinator thread, which starts the order stream and P&L
  // threads and then polls positions. A second start fails.
  core::Result<core::EventReceiver> start() override;

 private:
  std::optional<tws::Subscription<tws::OrderUpdate>> order_updates_;
  std::optional<tws::Subscription<tws::PnL>> pnl_updates_;
  std::shared_ptr<IbkrHandle> handle_;
  ShutdownFlag shutdown_;
};

}  // namespace vornix::ibkr
