#pragma once
// The order entry form's behaviour: opening it with a prefilled symbol and
// price, the keys that edit it, and sending the order. The form stays open
// after sending so that several orders can go out in a row; Esc closes it
// and keeps its content until the next opening.

#include <term/key.hpp>

#include "app/app.hpp"
#include "keys/order_ticket.hpp"
#include "session/broker_calls.hpp"

namespace vornix::tui {

enum class OrderSide { Buy, Sell };

// "b"/"s" in Normal mode. Not connected: status "Not connected — press c to
// connect". Otherwise the form is reset for the side, takes the symbol of
// the focused table's selected row (else the active symbol) with the quote's
// price, subscribes to that symbol's quotes and opens.
void open_order_entry(App& app, OrderSide side);

// Flips the toggle under the focus: side, type or time in force. The type
// goes LIMIT, MARKET and, on IBKR sessions, STOP, STOP LIMIT (`back`: the
// other way round). A modify's toggles stay as the order has them.
void toggle_oe_field(App& app, bool back = false);

// The request that places the ticket's order (a stop or stop limit with
// place_stop_order), answering on the form "{sent}{order}" ("Sent: order
// 5003"), or "{failed}{error}" ("Error: …"); the order it booked goes on
// `sent_orders`.
TradingCall order_call(const OrderTicket& ticket, std::shared_ptr<SentOrders> sent_orders, std::string sent = "Sent: ",
                       std::string failed = "Error: ");

// One key press while the form is open.
void order_entry_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
