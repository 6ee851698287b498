/*
 * Checks the numbers of an order before it is sent and supplies the default behaviour of a broker
 * handle. Optional features either succeed without doing anything, answer with no value, or fail
 * with a message saying they are not supported. Cancelling several orders is built on the single
 * cancel_order().
 */
#include "vornix/core/broker.hpp"

#include <cmath>
#include <sstream>

namespace vornix::core {

namespace {
Result<void> short_locate_unsupported() { return fail(Error::http("Short locate not supported")); }

// nan, inf, -1, 0.5: the value as the user would read it.
std::string shown(double value) {
  // Default stream formatting keeps six significant digits, so 0.00001 reads 1e-05.
  std::ostringstream out;
  out << value;
  return out.str();
}
}  // namespace

Result<void> check_order_values(double quantity, std::optional<double> limit_price) {
  // The finite test is needed beside the comparison: NaN <= 0 is false, so NaN would otherwise
  // pass.
  if (!std::isfinite(quantity) || quantity <= 0) {
    return fail(Error::config("Invalid quantity: " + shown(quantity) + " (must be a finite number above 0)"));
  }
  // Only finiteness is tested here; an absent limit passes, and so does a zero or negative one.
  if (limit_price && !std::isfinite(*limit_price)) {
    return fail(Error::config("Invalid limit price: " + shown(*limit_price) + " (must be a finite number)"));
  }
  return {};
}

Result<void> check_stop_price(double stop_price) {
  if (std::isfinite(stop_price) && stop_price > 0) return {};
  return fail(Error::config("Invalid stop price: " + shown(stop_price) + " (must be a finite number above 0)"));
}

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }
// Success without a value differs from an empty list: it says nothing about whether positions
// exist.
Result<std::optional<std::vector<Position>>> BrokerHandle::get_positions() { return std::nullopt; }
Result<std::optional<std::vector<Order>>> BrokerHandle::get_orders() { return std::nullopt; }
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return {}; }
Result<void> BrokerHandle::request_short_locate(const std::string&, std::int64_t) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::accept_short_locate(const std::string&) { return short_locate_unsupported(); }
Result<void> BrokerHandle::decline_short_locate(const std::string&) { return short_locate_unsupported(); }
void BrokerHandle::disconnect() {}

std::vector<Result<std::string>> BrokerHandle::cancel_orders(const std::string& account_id,
                                                             const std::vector<std::string>& order_ids) {
  std::vector<Result<std::string>> results;
  results.reserve(order_ids.size());
  // One result per id, in the order given; a failed cancel does not stop the ones after it.
  for (const std::string& id : order_ids) results.push_back(cancel_order(account_id, id));
  return results;
}

Result<std::string> BrokerHandle::place_stop_order(const std::string&, const std::string&, double, double,
                                                   std::optional<double>, const std::string&) {
  return fail(Error::config("Stop orders are not supported by " + broker_name()));
}

Result<std::string> BrokerHandle::modify_order(const std::string&, const OrderChange&) {
  return fail(Error::config("Orders cannot be changed in place on " + broker_name()));
}

}  // namespace vornix::core
