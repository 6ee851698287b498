/*
 * Raises the client's order id counter above the highest id already used for the account, and
 * leaves it alone when that is unknown, negative or already passed.
 */
#include <algorithm>
#include <limits>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/connect.hpp"

namespace vornix::ibkr {

void guard_order_ids(tws::Client& client, const std::string& account, const UsedOrderIds& used_order_ids) {
  if (!used_order_ids) return;
  const auto used = used_order_ids(account);
  if (!used || *used < 0) return;
  // Order ids are 32-bit on the wire; the counter cannot start beyond them.
  const std::int64_t largest = std::min<std::int64_t>(*used, std::numeric_limits<int>::max() - 1);
  const int next = client.peek_next_order_id();
  if (next > largest) return;
  const int start = static_cast<int>(largest) + 1;
  core::diagnostic_line("[ibkr] TWS next order id " + std::to_string(next) + " is below " + std::to_string(largest) +
                        " already used; starting at " + std::to_string(start));
  client.raise_next_order_id(start);
}

}  // namespace vornix::ibkr
