#pragma once
// The three snapshot requests that tell the connector an account's state:
// the account summary, the positions and the open orders. Each sends one
// request and blocks until TWS has answered completely, the answer has
// ended, or the time limit has passed. None of them fails: a request that
// cannot be made yields no metrics or an empty list. Callers that must tell
// a failed request from an empty answer (the position poll, the refresh key)
// use the request_* forms, which return the client's error instead.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tws/client.hpp>

#include "vornix/core/types.hpp"

namespace vornix::ibkr {

// The 30 tags of the summary request, in the order they travel.
const std::vector<std::string>& summary_tags();

// The summary of `account` (rows of other accounts and values that are not
// numbers are skipped; a later row replaces an earlier one of the same
// tag). No metrics when the request could not be sent or no numeric value
// came for the account. Writes nothing.
std::optional<core::AccountMetrics> fetch_account_summary(
    tws::Client& client, const std::string& account,
    std::chrono::milliseconds limit = tws::default_request_limit);

// The non-zero positions of `account`, in TWS's order; the client's error
// when the request could not be sent, failed, timed out or ended before its
// end marker.
tws::Result<std::vector<core::Position>> request_positions(
    tws::Client& client, const std::string& account,
    std::chrono::milliseconds limit = tws::default_request_limit);

// Writes "[ibkr] failed to fetch {what}: {error}" to the diagnostic log: the
// one wording of a snapshot that could not be fetched.
void log_fetch_failure(std::string_view what, const tws::Error& error);

// As request_positions; a failure writes "[ibkr] failed to fetch positions:
// {error}" and gives the rows collected before it (usually none).
std::vector<core::Position> fetch_positions(
    tws::Client& client, const std::string& account,
    std::chrono::milliseconds limit = tws::default_request_limit);

// Every open order TWS reports, of every account, in the order of their
// records. A status message counts for records that arrive after it; an
// order whose record came first keeps what its record says. The client's
// error when the request failed, timed out or ended before its end.
tws::Result<std::vector<core::Order>> request_open_orders(
    tws::Client& client, std::chrono::milliseconds limit = tws::default_request_limit);

// As request_open_orders; a failure writes "[ibkr] failed to fetch open
// orders: {error}" and gives the orders collected before it.
std::vector<core::Order> fetch_open_orders(
    tws::Client& client, std::chrono::milliseconds limit = tws::default_request_limit);

// The orders of `account`, in their order: those whose record names the
// account, and those whose record names none (a single-account login). The
// state shows these only, as it shows the account's positions only.
std::vector<core::Order> orders_of_account(std::vector<core::Order> orders, const std::string& account);

}  // namespace vornix::ibkr
