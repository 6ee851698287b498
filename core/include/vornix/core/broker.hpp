#pragma once
// The contract between the terminal and a broker connector.
//
// A connect returns a BrokerSession: the initial AppState, a shared
// BrokerHandle for requests (safe to call from any thread) and a
// BrokerStreamer that, once started, pushes BrokerEvents over a channel.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vornix/core/channel.hpp"
#include "vornix/core/error.hpp"
#include "vornix/core/events.hpp"
#include "vornix/core/state.hpp"
#include "vornix/core/types.hpp"

namespace vornix::core {

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

// The new values of a working order (modify_order): the quantity, and the
// prices its type has (the limit price of LIMIT and STOP_LIMIT, the stop price
// of STOP and STOP_LIMIT).
struct OrderChange {
  double quantity = 0;
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  bool operator==(const OrderChange&) const = default;
};

class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  // 0: returns the broker's answer text.
  virtual Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                          double quantity, const std::string& order_type,
                                          std::optional<double> limit_price,
                                          const std::string& time_in_force,
                                          std::optional<std::string> position_effect,
                                          std::optional<std::string> instrument_id) = 0;
  // 1
  virtual Result<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_id) = 0;
  // 2
  virtual Result<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) = 0;
  // 3
  virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) = 0;
  // 4
  virtual Result<Instrument> get_instrument_info(const std::string& symbol) = 0;
  // 5
  virtual Result<void> switch_account(const std::string& account_id) = 0;
  // 6: by default succeeds and does nothing.
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols);
  // 7, 8: absent means "this broker does not provide the list" (DXtrade pushes
  // them instead), which a refresh must tell apart from an empty list.
  virtual Result<std::optional<std::vector<Position>>> get_positions();
  virtual Result<std::optional<std::vector<Order>>> get_orders();
  // 9: "dxtrade" or "ibkr".
  virtual std::string broker_name() const = 0;
  // 10: by default succeeds and does nothing.
  virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms);
  // 11-13: by default fail with Http "Short locate not supported".
  virtual Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity);
  virtual Result<void> accept_short_locate(const std::string& locate_id);
  virtual Result<void> decline_short_locate(const std::string& locate_id);
  // 14: by default does nothing.
  virtual void disconnect();
  // 15: the account the next order, cancel or close goes to, as the handle
  // holds it now; empty when it has none. The terminal checks it just before
  // each trading call, so that a call built from one account's numbers never
  // goes out in another.
  virtual std::string current_account_id() const = 0;
  // 16: which session of the broker this is, for the title and the status
  // ("client id 2001"); by default empty.
  virtual std::string session_label() const { return {}; }

  // 17: cancels the orders, one cancel request per order by its own id, in
  // the order given; one result per order, in that order, as cancel_order
  // gives it. By default one cancel_order after the other; a broker whose
  // cancel waits for a confirmation sends them all before it waits.
  virtual std::vector<Result<std::string>> cancel_orders(const std::string& account_id,
                                                         const std::vector<std::string>& order_ids);
  // 18: a stop order (a stop limit order when a limit price is given): the
  // stop price triggers it. By default fails with Config "Stop orders are
  // not supported by {broker_name}".
  virtual Result<std::string> place_stop_order(const std::string& symbol, const std::string& side,
                                               double quantity, double stop_price,
                                               std::optional<double> limit_price,
                                               const std::string& time_in_force);
  // 19: changes a working order in place: its quantity and the prices its
  // type has. The answer says whether the broker took the change; a change
  // it refused leaves the order as it was. By default fails with Config
  // "Orders cannot be changed in place on {broker_name}".
  virtual Result<std::string> modify_order(const std::string& order_id, const OrderChange& change);
};

class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;
  // Consumes the streamer: moves its connection into detached threads that
  // feed a new event channel, and returns the channel's receiving end. The
  // channel closes once the last of those threads has ended.
  virtual Result<EventReceiver> start() = 0;
};

// The values of an order that may reach the wire: a quantity that is a
// finite number above 0, and a limit price (when given) that is a finite
// number. Both connectors check them before anything is sent; the error is
// Config "Invalid quantity: {q} (must be a finite number above 0)" or
// "Invalid limit price: {p} (must be a finite number)".
Result<void> check_order_values(double quantity, std::optional<double> limit_price);
// A stop price that may reach the wire: a finite number above 0; else Config
// "Invalid stop price: {p} (must be a finite number above 0)".
Result<void> check_stop_price(double stop_price);

struct BrokerSession {
  AppState state;
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;
};

}  // namespace vornix::core
