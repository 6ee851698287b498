#include "vornix/core/broker.hpp"

namespace vornix::core {

namespace {
Result<void> short_locate_unsupported() { return fail(Error::http("Short locate not supported")); }
}  // namespace

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }
Result<std::optional<std::vector<Position>>> BrokerHandle::get_positions() { return std::nullopt; }
Result<std::optional<std::vector<Order>>> BrokerHandle::get_orders() { return std::nullopt; }
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return {}; }
Result<void> BrokerHandle::request_short_locate(const std::string&, std::int64_t) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::accept_short_locate(const std::string&) { return short_locate_unsupported(); }
Result<void> BrokerHandle::decline_short_locate(const std::string&) { return short_locate_unsupported(); }
void BrokerHandle::disconnect() {}

}  // namespace vornix::core
