/*
 * Turns three TWS requests, for positions, open orders and the account summary, into core types.
 * Each call sends its request, drains the rows through a callback and returns once the drain ends,
 * keeping no state between calls. Positions and orders share one collector per kind, which hands
 * back both the rows gathered and the error, if one came. The request variants turn that error
 * into a failure and drop the partial rows, while the fetch variants log it and return what
 * arrived.
 */
#include "vornix/ibkr/snapshots.hpp"

#include <map>
#include <unordered_map>
#include <variant>

#include "decimal.hpp"
#include "drain.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr {

namespace {

// A tag that never arrived gives nullopt, so a missing figure stays distinct from a real 0.0.
std::optional<double> stored(const std::map<std::string, double>& values, const char* tag) {
  const auto found = values.find(tag);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

core::AccountMetrics metrics_from(const std::map<std::string, double>& values) {
  core::AccountMetrics metrics;
  metrics.available_funds = stored(values, "AvailableFunds");
  metrics.open_pl = stored(values, "UnrealizedPnL");
  metrics.equity = stored(values, "EquityWithLoanValue");
  metrics.initial_margin = stored(values, "InitMarginReq");
  metrics.maintenance_margin = stored(values, "MaintMarginReq");
  metrics.net_liquidation = stored(values, "NetLiquidation");
  metrics.cash_without_loan = stored(values, "TotalCashValue");
  metrics.stock_buying_power = stored(values, "BuyingPower");
  metrics.day_closed_pl = stored(values, "RealizedPnL");
  return metrics;
}

// Both fields can be set at once: rows received before a failure stay beside the error, and the
// caller decides whether they count.
struct Collected {
  std::vector<core::Position> positions;
  std::optional<tws::Error> error;
};

Collected collect_positions(tws::Client& client, const std::string& account,
                            std::chrono::milliseconds limit) {
  Collected collected;
  auto answer = client.positions(limit);
  if (!answer) {
    collected.error = std::move(answer.error());
    return collected;
  }
  collected.error = detail::drain(*answer, limit, [&](tws::Position row) {
    // The request has no account filter: TWS sends every account of the login.
    if (row.account != account || row.position == 0) return;
    // Rows with a zero position are dropped above, so a closed holding is simply missing from the
    // list; short positions are negative and stay.
    collected.positions.push_back(types::position_from_ibkr(row));
  });
  return collected;
}

struct CollectedOrders {
  std::vector<core::Order> orders;
  std::optional<tws::Error> error;
};

CollectedOrders collect_open_orders(tws::Client& client, std::chrono::milliseconds limit) {
  CollectedOrders collected;
  auto answer = client.all_open_orders(limit);
  if (!answer) {
    collected.error = std::move(answer.error());
    return collected;
  }
  std::unordered_map<int, tws::OrderStatus> statuses;
  collected.error = detail::drain(*answer, limit, [&](tws::OpenOrdersItem item) {
    if (auto* status = std::get_if<tws::OrderStatus>(&item)) {
      statuses.insert_or_assign(status->order_id, std::move(*status));
    } else if (const auto* record = std::get_if<tws::OpenOrder>(&item)) {
      // The status is looked up when the record arrives, so only one received earlier is joined.
      // With status 7 then record 7 the order carries the status; in the reverse order it is built
      // with nullopt. Of several earlier statuses the latest wins.
      const auto found = statuses.find(record->order_id);
      collected.orders.push_back(types::order_from_ibkr(
          *record, found == statuses.end() ? std::nullopt : std::optional(found->second)));
    }
  });
  return collected;
}

}  // namespace

// Built once on the first call, so the reference stays valid for later callers. A tag that
// metrics_from reads must be requested here, or its metric stays empty.
const std::vector<std::string>& summary_tags() {
  static const std::vector<std::string> tags = {
      "AccountType", "NetLiquidation", "TotalCashValue", "SettledCash", "AccruedCash",
      "BuyingPower", "EquityWithLoanValue", "PreviousEquityWithLoanValue", "GrossPositionValue",
      "RegTEquity", "RegTMargin", "SMA", "InitMarginReq", "MaintMarginReq", "AvailableFunds",
      "ExcessLiquidity", "Cushion", "FullInitMarginReq", "FullMaintMarginReq",
      "FullAvailableFunds", "FullExcessLiquidity", "LookAheadNextChange",
      "LookAheadInitMarginReq", "LookAheadMaintMarginReq", "LookAheadAvailableFunds",
      "LookAheadExcessLiquidity", "HighestSeverity", "DayTradesRemaining", "Leverage",
      "$LEDGER:ALL"};
  return tags;
}

std::optional<core::AccountMetrics> fetch_account_summary(tws::Client& client,
                                                          const std::string& account,
                                                          std::chrono::milliseconds limit) {
  auto answer = client.account_summary("All", summary_tags(), limit);
  if (!answer) return std::nullopt;
  std::map<std::string, double> values;
  // An answer that ends early still gives what it carried.
  detail::drain(*answer, limit, [&](tws::AccountSummaryRow row) {
    if (row.account != account) return;
    // A value that does not parse is skipped and leaves any earlier one in place; for a repeated
    // tag the last parsed value wins, so 100 then 250 leaves 250.
    if (const auto value = detail::parse_decimal(row.value)) values.insert_or_assign(row.tag, *value);
  });
  // Values under tags the metrics do not name still count here: the account
  // answered, so its metrics are present even when every field is absent.
  if (values.empty()) return std::nullopt;
  return metrics_from(values);
}

void log_fetch_failure(std::string_view what, const tws::Error& error) {
  core::diagnostic_line("[ibkr] failed to fetch " + std::string(what) + ": " + error.message);
}

// An empty list here means the answer ended without error and held no open position for the
// account. poll_positions relies on this, and reads the error's kind to choose between stopping
// and polling again.
tws::Result<std::vector<core::Position>> request_positions(tws::Client& client,
                                                           const std::string& account,
                                                           std::chrono::milliseconds limit) {
  auto collected = collect_positions(client, account, limit);
  if (collected.error) return tws::fail(std::move(*collected.error));
  return std::move(collected.positions);
}

std::vector<core::Position> fetch_positions(tws::Client& client, const std::string& account,
                                            std::chrono::milliseconds limit) {
  auto collected = collect_positions(client, account, limit);
  if (collected.error) {
    log_fetch_failure("positions", *collected.error);
  }
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(collected.positions);
}

tws::Result<std::vector<core::Order>> request_open_orders(tws::Client& client,
                                                          std::chrono::milliseconds limit) {
  auto collected = collect_open_orders(client, limit);
  if (collected.error) return tws::fail(std::move(*collected.error));
  return std::move(collected.orders);
}

// The result may be partial or empty after a failure, so an empty list does not prove that no
// orders are open.
std::vector<core::Order> fetch_open_orders(tws::Client& client, std::chrono::milliseconds limit) {
  auto collected = collect_open_orders(client, limit);
  if (collected.error) {
    log_fetch_failure("open orders", *collected.error);
  }
  return std::move(collected.orders);
}

// Orders that name no account, or an empty one, are kept: for account A, orders marked A, blank
// and B come back as A and blank, in their order.
std::vector<core::Order> orders_of_account(std::vector<core::Order> orders, const std::string& account) {
  std::erase_if(orders, [&](const core::Order& order) {
    return order.account && !order.account->empty() && *order.account != account;
  });
  return orders;
}

}  // namespace vornix::ibkr
