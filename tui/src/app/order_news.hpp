#pragma once
// What happened to the current account's orders that the trader must hear
// of: a fill (whole or partial), a reject, and a cancel or expiry that
// nobody asked for from here (a cancel asked for here is reported by the
// cancel itself).
//
// Each order is remembered with what was last seen of it (its filled
// quantity, whether it had ended), so every fill and every end is told
// once, however often the broker repeats the order and whatever the screen's
// order map forgets (an account switch, a reconnect). An order first seen
// with news (a market order that arrives filled) is told only when its time
// is not older than the session: an order list from the history, a refresh
// or a reconnect brings no news of what happened before.

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vornix/core/types.hpp"

namespace vornix::tui {

struct OrderEvent {
  enum class Kind { Filled, PartlyFilled, Rejected, Cancelled, Expired };
  Kind kind = Kind::Filled;
  std::string key;     // the order's key (orderChainId, else orderId)
  std::string symbol;  // its instrument, or empty
  std::string side;    // "BUY", "SELL", or empty
  double quantity = 0;  // ordered, unsigned; 0 when unknown
  double filled = 0;    // filled so far, unsigned
  std::optional<double> price;  // the average fill price (fills), else the limit
};

class OrderNews {
 public:
  // Orders first seen from now on are news when their time (transactionTime,
  // else issueTime, as "YYYY-MM-DDTHH:MM:SS" in UTC) is not before `since`.
  // Before a start, no first-seen order is news.
  void start(std::string since) { since_ = std::move(since); }
  // A cancel of this order was asked for from here: its cancel is not news.
  void cancel_asked(std::string key) { cancels_asked_.insert(std::move(key)); }

  // Compares each order of the list with what was seen of it, remembers it,
  // and returns the news in list order (a fill before an end in one order).
  std::vector<OrderEvent> take(const std::vector<core::Order>& orders);

 private:
  struct Seen {
    double filled = 0;
    bool ended = false;
  };
  std::unordered_map<std::string, Seen> seen_;
  std::unordered_set<std::string> cancels_asked_;
  std::string since_;
};

// The news in the status line's words: "Filled BUY 5 AAPL @ 150.20 (order
// 800001)", "Partly filled 3 of 10 BUY AAPL @ 150.20 (order 800001)",
// "Rejected SELL 5 AAPL @ 151.00 (order 800002)", "Cancelled BUY 10 AAPL @
// 150.00 (order 800003), 3 filled", "Expired …"; prices with `decimals`.
std::string order_event_text(const OrderEvent& event, int decimals);

}  // namespace vornix::tui
