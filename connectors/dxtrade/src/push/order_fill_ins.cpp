#include <cmath>
#include <cstdint>

#include "conversions.hpp"

namespace vornix::dxtrade::types::convert {

namespace {
// Times on the wire are unsigned epoch milliseconds; anything beyond the
// signed range is not a date the formatter can show.
std::string iso_from_ms(std::uint64_t ms) {
  if (ms > static_cast<std::uint64_t>(INT64_MAX)) return core::epoch_ms_to_iso(INT64_MAX);
  return core::epoch_ms_to_iso(static_cast<std::int64_t>(ms));
}

// Object members are kept sorted by std::less<std::string>, which is byte
// order, so the first member is the smallest name.
std::optional<std::string> first_instrument(const std::optional<core::Json>& instruments) {
  if (!instruments || !instruments->is_object() || instruments->empty()) return std::nullopt;
  return instruments->begin().key();
}
}  // namespace

void fill_in_order(core::Order& order, const std::string& envelope_account_id) {
  if (!order.account && !envelope_account_id.empty()) order.account = envelope_account_id;
  if (!order.instrument) order.instrument = first_instrument(order.instruments);
  // Read only for the symbol above: the raw object is not kept with the order.
  order.instruments.reset();
  if (!order.side && order.quantity) {
    // NaN compares false, so it falls to "SELL".
    order.side = *order.quantity >= 0.0 ? "BUY" : "SELL";
  }
  if (!order.tif) order.tif = order.time_in_force;
  if (!order.issue_time && order.created_time) order.issue_time = iso_from_ms(*order.created_time);
  if (!order.transaction_time) {
    if (order.last_fill_time) order.transaction_time = iso_from_ms(*order.last_fill_time);
    else if (order.modified_time) order.transaction_time = iso_from_ms(*order.modified_time);
  }
}

}  // namespace vornix::dxtrade::types::convert
