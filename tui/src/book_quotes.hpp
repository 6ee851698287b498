#pragma once
// The quotes the session keeps: those of every symbol of the book. The
// loop works the set out from App after the turn's events (one way: App in,
// a set out), and the broker worker hands it to the connector, which
// applies the difference to the last one (DXtrade subscribes the symbols
// that joined, IBKR opens and cancels lines within its limit).
//
// The set, most important first: the active symbol; the order form's
// symbol while the form is open; each held symbol, in the positions'
// order; each symbol with a working order, newest first; each symbol of
// the watchlist. A change is asked for one call at a time: changes that come while
// a call is out wait for its answer and go as one, so a burst of keys costs
// one call. A new session (a connect, a reconnect) is asked for the whole
// set.
//
// Quotes are kept only for the set: at the end of each turn the state
// drops the quote (and the refusal) of every symbol outside it, so the
// quote of a symbol that left is never drawn nor traded on, and a symbol
// that comes back shows no price until a fresh one arrives.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "vornix/core/broker.hpp"

namespace vornix::tui {

struct App;

struct BookQuotes {
  // The set as last worked out, most important first, and the same for
  // lookups.
  std::vector<std::string> wanted;
  std::unordered_set<std::string> wanted_lookup;
  // The set last asked for, of this session's handle.
  std::vector<std::string> asked;
  std::weak_ptr<core::BrokerHandle> asked_of;
  // A call is out; the next change waits for its answer.
  bool call_out = false;
  // The order form's symbol once entered (the form opened on it, or Tab
  // left the symbol field), kept while the form stays open.
  std::string form_symbol;
  // The symbols of the working orders, newest first, as of the order map's
  // stamp `orders_stamp`.
  std::vector<std::string> ordered;
  std::uint64_t orders_stamp = ~std::uint64_t{0};
};

// Once per loop turn, after the events are applied and the selections
// updated: works the set out (most important first, without repeats or
// empty symbols), drops the quotes outside it and, while
// connected, asks for it when it changed and no call is out.
void keep_book_quotes(App& app);

// The order form's symbol joins the set (from the next turn on).
void quote_form_symbol(App& app, std::string symbol);

}  // namespace vornix::tui
