#pragma once
// The IBKR connector's entry point: configuration in, live session out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tws/client.hpp>

#include "vornix/core/broker.hpp"
#include "vornix/core/config.hpp"
#include "vornix/ibkr/timings.hpp"

namespace vornix::ibkr {

inline constexpr std::string_view default_gateway_address = "127.0.0.1:4002";
inline constexpr std::int32_t default_client_id = 2001;

// Every connect and reconnect uses the configured client id. Only when TWS
// answers that it is in use (error 326) does the connect try the next id,
// and the one after, this many ids in all; orders placed under one client
// id can be cancelled only under that id, so no connect moves on otherwise.
inline constexpr int client_id_tries = 5;

// The largest IBKR order id already used for an account, as the terminal's
// order journal remembers it; none when it knows of none. Called once per
// connect, on the connect thread.
using UsedOrderIds = std::function<std::optional<std::int64_t>(const std::string& account)>;

// In this order: connect to TWS (the client ids above); the managed accounts
// and the choice of account (the configured id when TWS manages it,
// otherwise the first); the Accounts event; the live-account guard unless
// allow_live; the order id floor (guard_order_ids); the snapshot of the
// chosen account (positions, its own open orders, summary), of which nothing
// ends the connect; the order-update stream and
// the account's P&L subscription. The first failure is returned; when no
// client id connects, the configured id and the last try's error. Writes
// the "[ibkr] connecting ..." line of each try and "[ibkr] connected ...".
core::Result<core::BrokerSession> connect(const core::Config& config, const Timings& timings = {},
                                          const UsedOrderIds& used_order_ids = {});

// Order ids are never reused: when TWS's next order id is not above the
// largest id `used_order_ids` knows for the account (TWS can roll its ids
// back after "reset API order id sequence"), the client's counter starts one
// above it and "[ibkr] TWS next order id {n} is below {m} already used;
// starting at {m+1}" is written. An unset lookup changes nothing.
void guard_order_ids(tws::Client& client, const std::string& account, const UsedOrderIds& used_order_ids);

// "Failed to connect to TWS/Gateway at {address} (client_id={client_id}):
// {error}{hint}", the hint chosen from the words of the client's error text.
std::string connect_failure_message(std::string_view address, std::int32_t client_id,
                                    std::string_view error);

}  // namespace vornix::ibkr
