#include "keys/closes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "keys/answers.hpp"
#include "keys/confirmation.hpp"
#include "keys/hotkeys.hpp"
#include "keys/instrument_steps.hpp"
#include "keys/order_limits.hpp"
#include "keys/order_ticket.hpp"
#include "keys/trading_gate.hpp"
#include "program/debug_log.hpp"
#include "session/book_actions.hpp"
#include "session/broker_calls.hpp"
#include "session/sent_orders.hpp"

namespace vornix::tui {

namespace {

// One press of a close key, kept whole for the press that confirms it.
struct CloseKey {
  std::string identity;  // position_identity of the position
  std::string symbol;
  bool half = false;
  term::KeyEvent pressed;
  // The quantity a second press has confirmed above a limit.
  std::optional<double> confirmed;
  // The flatten this close is a step of (0: none). Its second press has
  // confirmed the close, and the close reports to the message log and to it.
  std::uint64_t step_of = 0;
};

// What a close has to say: on the status line, or for a step of a flatten
// in the message log, telling the flatten why the close of the position
// `identity` ended unsent.
void say(App& app, std::uint64_t step_of, const std::string& identity, std::string text) {
  if (step_of == 0) {
    app.status = std::move(text);
    return;
  }
  app.status.log_only(text);
  book_close_failed(app, step_of, identity, std::move(text));
}

double remaining(const ScreenOrder& order) {
  return std::max(std::fabs(order.quantity().value_or(0.0)) - std::fabs(order.filled_quantity().value_or(0.0)), 0.0);
}

std::string nothing_to_close(double size, double step) {
  if (step == 1.0) {
    return fmt::format("Nothing to close: half of {} share{} is less than one", plain_number(size),
                       size == 1.0 ? "" : "s");
  }
  return fmt::format("Nothing to close: half of {} is less than one step of {}", plain_number(size),
                     plain_number(step));
}

void run_close(App& app, const CloseKey& close);

// Above a limit: the same key again confirms this quantity.
void ask_to_close(App& app, CloseKey close, double quantity, const std::string& excess) {
  close.confirmed = quantity;
  const std::string symbol = close.symbol;
  const term::KeyEvent pressed = close.pressed;
  ask_to_confirm(app, pressed, "Close " + excess + " — press again to close",
                 "Close " + plain_number(quantity) + " " + symbol,
                 [close = std::move(close)](App& confirming) { run_close(confirming, close); });
}

BrokerAnswer close_failed(std::uint64_t id, std::uint64_t step_of, std::string identity, std::string text) {
  return [id, step_of, identity = std::move(identity), text = std::move(text)](App& app) {
    close_not_sent(app, id);
    say(app, step_of, identity, text);
  };
}

// The answer of a close the broker took: its entry among the closes under
// way learns its order, and the status waits for the position to go.
BrokerAnswer close_taken(std::uint64_t id, std::uint64_t step_of, const std::string& symbol,
                         const std::string& answer, std::string waiting) {
  return [id, step_of, symbol, key = answer_order_id(answer), waiting = std::move(waiting)](App& app) {
    close_booked(app, id, key);
    await_outcome(app, {.kind = AwaitedOutcome::Kind::Close,
                        .subject = symbol,
                        .waiting = waiting,
                        .quiet = step_of != 0});
  };
}

// The request that closes `quantity` of the position, answering as the
// status says; `id` names its entry among the closes under way.
TradingCall close_call(std::uint64_t id, const core::Position& position, const std::string& symbol,
                       const std::string& side, double quantity, double working, std::optional<double> price,
                       int price_decimals, bool half, std::uint64_t step_of,
                       const std::shared_ptr<SentOrders>& sent) {
  TradingCall call;
  call.what = (half ? "Close ½ " : "Close ") + symbol;
  const std::string identity = position_identity(position);
  if (half) {
    const std::string shown = fmt::format("{:.{}f}", *price, price_decimals);
    debug_log_line(fmt::format("hotkey close_half {} x{} @ {}", symbol, plain_number(quantity), shown));
    const std::string order = fmt::format("Close ½ {} ×{} @ {}", symbol, plain_number(quantity), shown);
    call.sending = "Sending " + order + "…";
    call.call = [id, identity, symbol, side, quantity, price = *price, order, sent](
                    core::BrokerHandle& handle) -> BrokerAnswer {
      auto placed = handle.place_order(symbol, side, quantity, "LIMIT", price, "DAY", std::nullopt, std::nullopt);
      if (!placed) return close_failed(id, 0, identity, failure_text("Close ½ error: ", placed.error()));
      sent->note_answer(*placed);
      return [id, key = answer_order_id(*placed), text = order + " → " + order_answer(*placed)](App& app) {
        close_booked(app, id, key);
        app.status = text;
      };
    };
  } else if (working > 0) {
    // Part of the position is closing already: a market order for the rest.
    const std::string rest = fmt::format("{} ×{}", symbol, plain_number(quantity));
    call.sending = "Sending Close " + rest + " at market…";
    call.call = [id, step_of, identity, symbol, side, quantity, rest, working, sent](
                    core::BrokerHandle& handle) -> BrokerAnswer {
      auto placed =
          handle.place_order(symbol, side, quantity, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
      if (!placed) return close_failed(id, step_of, identity, failure_text("Close error: ", placed.error()));
      sent->note_answer(*placed);
      return close_taken(id, step_of, symbol, *placed,
                         fmt::format("Closing {} → {} (a close for {} is already working)", rest,
                                     order_answer(*placed), plain_number(working)));
    };
  } else {
    std::string code;
    if (position.uid) {
      code = *position.uid;
    } else if (position.position_key && position.position_key->position_code) {
      code = *position.position_key->position_code;
    }
    call.sending = "Sending Close " + symbol + "…";
    call.call = [id, step_of, identity, code, symbol, sent](core::BrokerHandle& handle) -> BrokerAnswer {
      auto closed = handle.close_position(code, symbol);
      if (!closed) return close_failed(id, step_of, identity, failure_text("Close error: ", closed.error()));
      sent->note_answer(*closed);
      return close_taken(id, step_of, symbol, *closed, "Closing " + symbol);
    };
  }
  call.not_sent = [id, step_of, identity](App& app) {
    close_not_sent(app, id);
    if (step_of != 0) book_close_failed(app, step_of, identity, "not sent");
  };
  if (step_of != 0) {
    // The flatten's own status shows; the step goes to the message log.
    call.sending.clear();
    call.place = AnswerPlace::MessageLog;
  }
  return call;
}

void run_close(App& app, const CloseKey& close) {
  const auto& positions = app.state.positions;
  const auto found =
      std::ranges::find_if(positions, [&](const core::Position& p) { return position_identity(p) == close.identity; });
  const double held = found == positions.end() ? 0.0 : found->quantity.value_or(0.0);
  const std::string& symbol = close.symbol;
  if (held == 0.0 || !std::isfinite(held)) {
    say(app, close.step_of, close.identity, "No open position in " + symbol);
    return;
  }
  const std::string side = held > 0 ? "SELL" : "BUY";
  const double size = std::fabs(held);
  const double step = quantity_step(app, symbol);

  double quantity = size;
  if (close.half) {
    quantity = round_toward_zero_to_step(size / 2, step);
    if (quantity == 0.0) {
      app.status = nothing_to_close(size, step);
      return;
    }
  }
  forget_ended_closes(app);
  const double working = closing_quantity(app, symbol, side);
  if (working > 0) {
    const double left = round_toward_zero_to_step(size - working, step);
    if (!(left > 0)) {
      say(app, close.step_of, close.identity,
          fmt::format("Close {}: a close for {} is already working", symbol, plain_number(working)));
      return;
    }
    quantity = std::min(quantity, left);
  }

  // A close ½ goes at the price its status shows: the quote rounded to the
  // instrument's decimals, as the limit hotkeys send theirs.
  std::optional<double> price = get_limit_price(app, symbol, side == "BUY", std::nullopt);
  const int decimals = price ? price_decimals(app, symbol, *price) : 2;
  if (price) price = round_to_decimals(*price, decimals);
  if (close.half) {
    if (refuse_stale_quote(app, symbol)) return;
    if (!price) {
      app.status = "No quote for " + symbol + " — press r";
      return;
    }
  }
  // A flatten's second press has confirmed its closes, named the limits.
  if (close.confirmed != quantity && close.step_of == 0) {
    if (auto excess = order_limit_excess(app.config.account, symbol, quantity, price)) {
      ask_to_close(app, close, quantity, *excess);
      return;
    }
  }

  const std::uint64_t id = app.under_way.next_close_id++;
  if (!queue_trading_call(app, close_call(id, *found, symbol, side, quantity, working, price, decimals, close.half,
                                          close.step_of, app.sent_orders))) {
    if (close.step_of != 0) {
      book_close_failed(app, close.step_of, close.identity, trading_refusal(app).value_or("not sent"));
    }
  } else {
    CloseUnderWay entry;
    entry.id = id;
    entry.symbol = symbol;
    entry.side = side;
    entry.quantity = quantity;
    entry.held = held;
    app.under_way.closes.push_back(std::move(entry));
  }
}

// The symbol a close names: the position's symbol, else its position code.
std::string symbol_of(const core::Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.position_key && position.position_key->position_code) return *position.position_key->position_code;
  return "";
}

void start_close(App& app, const core::Position& position, const term::KeyEvent& pressed, bool half,
                 std::uint64_t step_of = 0) {
  const std::string symbol = symbol_of(position);
  if (symbol.empty()) {
    say(app, step_of, position_identity(position), "No symbol for position");
    return;
  }
  run_close(app, {.identity = position_identity(position),
                  .symbol = symbol,
                  .half = half,
                  .pressed = pressed,
                  .confirmed = std::nullopt,
                  .step_of = step_of});
}

}  // namespace

void close_whole(App& app, const core::Position& position, const term::KeyEvent& pressed) {
  start_close(app, position, pressed, false);
}

void close_half(App& app, const core::Position& position, const term::KeyEvent& pressed) {
  start_close(app, position, pressed, true);
}

void close_for_flatten(App& app, const core::Position& position, std::uint64_t flatten) {
  start_close(app, position, {}, false, flatten);
}

double closing_quantity(const App& app, const std::string& symbol, const std::string& side) {
  double total = 0;
  // Orders counted through the close that booked them are not counted again.
  std::vector<std::string_view> booked;
  for (const CloseUnderWay& close : app.under_way.closes) {
    if (close.symbol != symbol || close.side != side) continue;
    if (close.order_key) {
      if (const auto found = app.session_orders.find(*close.order_key); found != app.session_orders.end()) {
        booked.push_back(*close.order_key);
        if (!is_finished(found->second)) total += remaining(found->second);
        continue;
      }
    }
    total += close.quantity;
  }
  for (const auto& [key, order] : app.session_orders) {
    if (order.position_effect && *order.position_effect == "CLOSING" && order.instrument &&
        *order.instrument == symbol && order.side && *order.side == side && !is_finished(order) &&
        std::ranges::find(booked, key) == booked.end()) {
      total += remaining(order);
    }
  }
  return total;
}

}  // namespace vornix::tui
