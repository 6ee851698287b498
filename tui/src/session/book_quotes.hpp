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
// the watchlist. A change goes to the broker worker as one call, and the
// changes that come while that call waits behind others join it (it takes
// the newest set when it starts), so a burst of keys costs at most one call
// more than the one running. The call gives no answer, so it costs no
// frame. A new session (a connect, a reconnect) is asked for the whole set.
//
// Quotes are kept only for the set: at the end of each turn the state
// drops the quote (and the refusal) of every symbol outside it, so the
// quote of a symbol that left is never drawn nor traded on, and a symbol
// that comes back shows no price until a fresh one arrives.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "vornix/core/broker.hpp"

namespace vornix::tui {

struct App;

// The set a queued call is to ask for, until the worker takes it.
struct QueuedQuotes {
  std::mutex mutex;
  std::vector<std::string> symbols;
  bool taken = false;
};

struct BookQuotes {
  // The set as last worked out, most important first, and the same for
  // lookups.
  std::vector<std::string> wanted;
  std::unordered_set<std::string> wanted_lookup;
  // The set last handed to the worker, of this session's handle, and the
  // last call that carries it.
  std::vector<std::string> asked;
  std::weak_ptr<core::BrokerHandle> asked_of;
  std::shared_ptr<QueuedQuotes> queued;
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
// empty symbols), drops the quotes outside it and, while connected, asks
// for it when it changed.
void keep_book_quotes(App& app);

// The order form's symbol joins the set (from the next turn on).
void quote_form_symbol(App& app, std::string symbol);

}  // namespace vornix::tui
