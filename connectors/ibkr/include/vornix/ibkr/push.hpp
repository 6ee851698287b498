#pragma once
// The bodies of the session's push threads. IbkrStreamer::start runs them
// on detached threads; each ends with its own "[ibkr] ... exited" line.
//
// All end when the shutdown flag is set (the order stream, polling and
// quote threads watch it, the P&L thread sees its subscription end once
// the client is released), when the receiver of the event channel is gone,
// or when the connection to TWS is lost.

#include <memory>
#include <optional>
#include <string>

#include <tws/client.hpp>

#include "vornix/core/broker.hpp"
#include "vornix/ibkr/handle.hpp"

namespace vornix::ibkr {

// Turns the order-update stream into one Orders event per order status
// (once the order's record is known, or for an order this session placed)
// and per open order record, each labelled with the order's own account (the
// current one when the record names none) and stamped with the time its
// latest status arrived. An error TWS sends about an order
// this session placed rejects it: an Orders event with the order REJECTED
// and TWS's text as its `text`, then StatusText "Order {id} rejected:
// {text}". Warnings about a known order (399, 2100-2199, a refused cancel,
// ...) are only a StatusText "Order {id}: {text}"; the cancel's confirmation
// (202) is neither. A finished order (FILLED, CANCELLED, REJECTED by TWS's
// status) leaves the book once its event is out; what TWS says of it later
// changes nothing, except a reject's reason that came after its status.
// Fills (executions and their commission reports) ask the position poll for
// a poll at once. Waits on the subscription at most Timings::stream_wait at a
// time.
void stream_order_updates(tws::Subscription<tws::OrderUpdate> order_updates,
                          std::shared_ptr<IbkrHandle> handle, core::EventSender sender,
                          ShutdownFlag shutdown);

// TWS's notices about its connection (errMsg with id -1), each written as an
// "[ibkr] TWS {code}: {text}" line and sent as events: 1100 (TWS lost its
// servers) BrokerLink down and a StatusText; 1102 (back, data kept)
// BrokerLink up and a StatusText; 1101 (back, market data lost) a StatusText
// and a renewal for the P&L thread (stream_pnl), which reports the link up
// once it is done; a broken data farm (2103, 2105, ...) a StatusText; any
// other (a farm connected, 2104, 2106, 2158, ...) a StatusText for the
// message log only. False once the receiving end is gone.
bool report_connection_notice(const tws::Notice& notice, IbkrHandle& handle, core::EventSender& sender);

// Every poll_steps * poll_step, and at once when the order stream reports a
// fill: the current account's positions as one Positions event (also when
// there are none). A poll whose request failed,
// timed out or ended early sends nothing, so the screen keeps the last list.
void poll_positions(std::shared_ptr<IbkrHandle> handle, core::EventSender sender,
                    ShutdownFlag shutdown);

// The quotes of the handle's market data lines as PriceUpdate events, and
// NoQuoteLine and QuoteUnavailable (see QuoteLines).
void stream_quotes(std::shared_ptr<IbkrHandle> handle, core::EventSender sender, ShutdownFlag shutdown);

// Each P&L update of `account` merged with a fresh account summary, as one
// AccountMetrics event for that account. When the handle's account is
// switched (also before the thread started), it cancels the old P&L
// subscription, sends AccountSwitched and the new account's positions, open
// orders and summary, subscribes to the new account's P&L and from then on
// reports that account. When TWS has lost its market data (1101, see
// ServerLink) it does the same for the account it reports, asks for the
// quote lines again, and then sends BrokerLink up and a StatusText, unless
// TWS has said something newer about its link meanwhile.
void stream_pnl(tws::Subscription<tws::PnL> pnl_updates, std::shared_ptr<IbkrHandle> handle,
                core::EventSender sender, std::string account);

// The metrics of one P&L update: the summary's money fields (when it
// returned any), openPl the update's unrealized P&L, dayClosedPl its
// realized P&L or 0, dayNetPl its daily P&L.
core::AccountMetrics merge_pnl(const tws::PnL& update,
                               const std::optional<core::AccountMetrics>& summary);

}  // namespace vornix::ibkr
