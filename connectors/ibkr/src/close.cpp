#include <cmath>
#include <string>

#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/snapshots.hpp"

namespace vornix::ibkr {

core::Result<std::string> IbkrHandle::close_position(const std::string& position_code, const std::string& symbol) {
  // A position's uid is "{account}-{conId}"; any other code stands for the
  // symbol in the current account.
  const std::size_t dash = position_code.rfind('-');
  const bool is_uid = dash != std::string::npos && dash > 0;
  const std::string account = is_uid ? position_code.substr(0, dash) : account_id();

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  // The quantity is TWS's own at this moment: a list kept from the last poll
  // could be a fill behind and close too much or too little.
  auto positions = request_positions(**client, account, timings_.request_limit);
  if (!positions) {
    return core::fail(core::Error::config("Failed to fetch positions: " + positions.error().message));
  }
  const core::Position* held = nullptr;
  for (const auto& position : *positions) {
    if (is_uid ? position.uid == position_code : position.symbol == symbol) {
      held = &position;
      break;
    }
  }
  const double quantity = held ? held->quantity.value_or(0.0) : 0.0;
  if (!held || quantity == 0.0 || !std::isfinite(quantity)) {
    return core::fail(core::Error::config("No open position in " + symbol));
  }

  tws::Order order;
  order.action = quantity > 0 ? "SELL" : "BUY";
  order.total_quantity = std::abs(quantity);
  order.order_type = "MKT";
  order.tif = "DAY";
  order.account = account;
  return submit(**client, tws::stock_contract(held->symbol.value_or(symbol)), order);
}

}  // namespace vornix::ibkr
