#pragma once
// AppState: the broker-neutral picture of the logged-in user's world. It
// changes only by applying BrokerEvents, one at a time, and never fails.
// Metrics of every account are cached so an account switch shows the right
// numbers at once; orders and positions that arrive before the current
// account is known are held back until it is.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vornix/core/events.hpp"
#include "vornix/core/types.hpp"

namespace vornix::core {

class AppState {
 public:
  AppState();  // the empty state: status "Disconnected", not connected

  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  std::vector<Order> orders;
  // Takes a new value each time apply() changes `orders`, never one it (or
  // another state of this process) had before: a reader that keeps the
  // stamp it last saw knows whether the list is new without comparing it.
  std::uint64_t orders_stamp = 0;
  std::vector<Instrument> instruments;  // at most one per symbol
  std::vector<std::string> short_locate_destinations;
  std::vector<ShortLocateRequest> short_locates;  // at most one per id
  std::optional<Account> current_account;
  std::unordered_map<std::string, PriceQuote> quotes;
  std::unordered_map<std::string, AccountMetrics> metrics_cache;
  std::unordered_map<std::string, std::vector<Position>> pending_positions;
  std::unordered_map<std::string, std::vector<Order>> pending_orders;
  std::string status;
  bool connected = false;
  // The broker's link to its servers is down (BrokerLink): what the session
  // shows is stale until it is back.
  bool broker_link_down = false;
  // Why the broker streams no quotes for a symbol (QuoteUnavailable), until
  // a quote for it arrives.
  std::unordered_map<std::string, std::string> quote_refusals;
  // The symbols that have no quote line (NoQuoteLine): their quotes are
  // dropped, so that no price stands that nothing updates any more.
  std::unordered_set<std::string> without_quote_line;

  // Never changes status or connected.
  void apply(BrokerEvent event);

  std::optional<std::string> current_account_id() const;
  // True for the empty id, when no account is current, or for the current id.
  bool is_current_account(const std::string& account_id) const;
};

}  // namespace vornix::core
