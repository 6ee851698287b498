/*
 * Folds broker events into the application state, one at a time. apply() hands the event to the
 * Applier overload for its type, which changes the state in place and may move data out of the
 * event. Positions, orders and metrics belong to the current account, so a change of account
 * clears the lists and brings back cached metrics. Lists that come before an account is known are
 * held back by account id until an accounts event names the current one. No lock is taken here;
 * only the counter behind the orders stamp is atomic.
 */
#include "vornix/core/state.hpp"

#include <atomic>
#include <type_traits>
#include <utility>

#include "vornix/core/debug_form.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::core {

namespace {

namespace form = debug_form;

// Builds the line only while debugging is on: quotes arrive by the million
// and must not pay for text nobody reads.
template <typename MakeLine>
void debug(MakeLine&& make_line) {
  // The callable runs at once or not at all, so capturing by reference is fine, but it must not do
  // work the state depends on and must come before the values it prints are moved.
  if (debug_enabled()) debug_line(make_line());
}

// A position without a symbol takes it from the first instrument whose id
// matches the position key's instrument id.
void fill_in_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
  for (auto& position : positions) {
    if (position.symbol || !position.position_key || !position.position_key->instrument_id) continue;
    const auto& wanted = *position.position_key->instrument_id;
    for (const auto& instrument : instruments) {
      if (instrument.id && *instrument.id == wanted) {
        // The search stops at the first matching id even if that instrument has no symbol itself.
        position.symbol = instrument.symbol;
        break;
      }
    }
  }
}

std::uint64_t next_orders_stamp() {
  // One counter for the whole process, starting at 1, so two states do not hand out the same
  // stamp.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

class Applier {
 public:
  explicit Applier(AppState& state) : s_(state) {}

  void operator()(event::Accounts& e) {
    const auto old_id = s_.current_account_id();
    std::optional<std::string> new_id;
    if (e.current) new_id = e.current->id;
    debug([&] {
      return "[state] ACCOUNTS: old_current=" + form::optional_text(old_id) +
             " new_current=" + form::optional_text(new_id) + " available=" + std::to_string(e.accounts.size());
    });

    // Going from no account to a first one counts as a change too, so the clearing has to come
    // before the held-back lists are put in below.
    if (old_id != new_id) {
      if (new_id) {
        load_cached_metrics(*new_id);
      } else {
        s_.metrics.reset();
      }
      s_.positions.clear();
      clear_orders();
      debug([&] { return "[state] Account changed \u2014 metrics_cached=" + form::boolean(s_.metrics.has_value()); });
    }

    s_.current_account = std::move(e.current);
    s_.accounts = std::move(e.accounts);

    if (s_.current_account) {
      const std::string& id = s_.current_account->id;
      // extract() takes the entry out of the map and owns it, so the list can be moved without a
      // copy; the handle is false when nothing was held for this id.
      if (auto held = s_.pending_positions.extract(id)) {
        auto& positions = held.mapped();
        // Done now rather than on arrival, since instruments may have come in while the positions
        // were waiting.
        fill_in_symbols(positions, s_.instruments);
        debug([&] {
          return "[state] Applying " + std::to_string(positions.size()) + " buffered positions for account " + id;
        });
        s_.positions = std::move(positions);
      }
      if (auto held = s_.pending_orders.extract(id)) {
        auto& orders = held.mapped();
        debug([&] {
          return "[state] Applying " + std::to_string(orders.size()) + " buffered orders for account " + id;
        });
        replace_orders(std::move(orders));
      }
    }
    // Held-back data of any other account is dropped here.
    s_.pending_positions.clear();
    s_.pending_orders.clear();
  }

  void operator()(event::AccountSwitched& e) {
    const auto old_id = s_.current_account_id();
    debug([&] { return "[state] ACCOUNT_SWITCHED: old=" + form::optional_text(old_id) + " new=" + e.account_id; });

    const Account* found = nullptr;
    for (const auto& account : s_.accounts) {
      if (account.id == e.account_id) {
        found = &account;
        break;
      }
    }
    // An unknown account leaves the state untouched, including the current account.
    if (!found) {
      debug([&] { return "[state] ACCOUNT_SWITCHED: account " + e.account_id + " not found in accounts list"; });
      return;
    }

    // Uses the id copied at the top, because the next line overwrites the current account.
    // Choosing the account already shown keeps its positions and orders.
    const bool same = old_id == e.account_id;
    s_.current_account = *found;
    load_cached_metrics(e.account_id);
    if (!same) {
      s_.positions.clear();
      clear_orders();
    }
    debug([&] {
      return "[state] Switched to account " + e.account_id + ", same=" + form::boolean(same) +
             ", metrics_cached=" + form::boolean(s_.metrics.has_value());
    });
  }

  void operator()(event::AccountMetrics& e) {
    const bool matches = s_.is_current_account(e.account_id);
    debug([&] {
      return "[state] ACCOUNT_METRICS accountId=" + form::text(e.account_id) +
             " current=" + form::optional_text(s_.current_account_id()) + " matches=" + form::boolean(matches);
    });
    // Cached for other accounts as well, so a later switch has figures to show at once. Metrics
    // without an account id cannot be filed and are only shown. The copy must precede the move
    // below.
    if (!e.account_id.empty()) s_.metrics_cache.insert_or_assign(e.account_id, e.metrics);
    if (matches) {
      debug([&] {
        return "[state] Metrics values: equity=" + form::optional_number(e.metrics.equity) +
               " bp=" + form::optional_number(e.metrics.stock_buying_power) +
               " openPl=" + form::optional_number(e.metrics.open_pl) +
               " dayRpl=" + form::optional_number(e.metrics.day_closed_pl);
      });
      s_.metrics = std::move(e.metrics);
    }
  }

  void operator()(event::Orders& e) {
    // With no current account, lists for A and B both wait, a newer list for A replacing the
    // older; an accounts event naming A then applies A's and drops B's. Once an account is
    // current, lists for others are ignored. A list without an id goes to the second branch, which
    // accepts it.
    if (!s_.current_account && !e.account_id.empty()) {
      s_.pending_orders.insert_or_assign(std::move(e.account_id), std::move(e.orders));
    } else if (s_.is_current_account(e.account_id)) {
      replace_orders(std::move(e.orders));
    }
  }

  void operator()(event::Positions& e) {
    if (!s_.current_account && !e.account_id.empty()) {
      s_.pending_positions.insert_or_assign(std::move(e.account_id), std::move(e.positions));
    } else if (s_.is_current_account(e.account_id)) {
      fill_in_symbols(e.positions, s_.instruments);
      s_.positions = std::move(e.positions);
    }
  }

  void operator()(event::Instruments& e) {
    // Index the stored symbols once so a long instrument list is not
    // quadratic; the list already holds at most one entry per symbol.
    std::unordered_map<std::optional<std::string>, std::size_t> by_symbol;
    by_symbol.reserve(s_.instruments.size() + e.instruments.size());
    for (std::size_t i = 0; i < s_.instruments.size(); ++i) by_symbol.try_emplace(s_.instruments[i].symbol, i);

    for (auto& instrument : e.instruments) {
      debug([&] {
        return "[state] INSTRUMENT sym=" + form::optional_text(instrument.symbol) +
               " additionalFields=" + form::optional_text_map(instrument.additional_fields);
      });
      // The slot offered is the index the next push_back will fill. With two instruments stored, a
      // new symbol gets slot 2, and a repeat of it in the same event overwrites slot 2 instead of
      // adding a third entry. Instruments without a symbol share one slot.
      const auto [slot, fresh] = by_symbol.try_emplace(instrument.symbol, s_.instruments.size());
      if (fresh) {
        s_.instruments.push_back(std::move(instrument));
      } else {
        s_.instruments[slot->second] = std::move(instrument);
      }
    }
  }

  void operator()(event::PriceUpdate& e) {
    PriceQuote& update = e.quote;
    debug([&] {
      return "[state] PRICE_UPDATE symbol=" + update.symbol + " bid=" + form::optional_number(update.bid) +
             " ask=" + form::optional_number(update.ask) + " last=" + form::optional_number(update.last);
    });
    // A price shows that an earlier refusal no longer holds.
    s_.quote_refusals.erase(update.symbol);
    const auto found = s_.quotes.find(update.symbol);
    if (found == s_.quotes.end()) {
      // A first quote is stored as it came: its absent fields stay absent.
      std::string key = update.symbol;
      // The key is a separate copy because update is moved in the same call, and its symbol could
      // be empty by the time the key is built.
      s_.quotes.emplace(std::move(key), std::move(update));
      return;
    }
    PriceQuote& stored = found->second;
    // An absent field means no news: a tick with only a bid of 10.1 leaves a stored ask of 10.3 in
    // place.
    if (update.bid) stored.bid = update.bid;
    if (update.ask) stored.ask = update.ask;
    if (update.last) stored.last = update.last;
    if (update.time) stored.time = update.time;
    // Not optional, so the latest update decides the flag for the whole quote, older fields
    // included.
    stored.delayed = update.delayed;
  }

  void operator()(event::ShortLocateDestinations& e) {
    debug([&] { return "[state] SHORT_LOCATE_DESTINATIONS: " + form::text_list(e.destinations); });
    s_.short_locate_destinations = std::move(e.destinations);
  }

  void operator()(event::ShortLocateUpdate& e) {
    ShortLocateRequest& request = e.request;
    debug([&] {
      return "[state] SHORT_LOCATE_UPDATE: id=" + request.id + " symbol=" + request.symbol +
             " status=" + std::string(to_string(request.status));
    });
    // A known id is overwritten in place, which keeps the list's order; new requests go to the
    // end.
    for (auto& stored : s_.short_locates) {
      if (stored.id == request.id) {
        stored = std::move(request);
        return;
      }
    }
    s_.short_locates.push_back(std::move(request));
  }

  // std::visit needs an overload for every alternative, even for events that change nothing here.
  void operator()(event::Heartbeat&) {}
  void operator()(event::StatusText&) {}

  void operator()(event::BrokerLink& e) {
    debug([&] { return std::string("[state] BROKER_LINK ") + (e.up ? "up" : "down"); });
    s_.broker_link_down = !e.up;
  }

  void operator()(event::NoQuoteLine& e) {
    debug([&] { return "[state] NO_QUOTE_LINE " + form::text_list(e.symbols); });
    // The event replaces the whole set, so a symbol missing from it counts as having a line again.
    s_.without_quote_line.clear();
    for (std::string& symbol : e.symbols) {
      // Drops the last price so that it does not stay on as if current; this must come before the
      // symbol is moved.
      s_.quotes.erase(symbol);
      s_.without_quote_line.insert(std::move(symbol));
    }
  }

  void operator()(event::QuoteUnavailable& e) {
    debug([&] { return "[state] QUOTE_UNAVAILABLE " + e.symbol + ": " + e.reason; });
    // Kept until the next price for this symbol removes it.
    s_.quote_refusals.insert_or_assign(std::move(e.symbol), std::move(e.reason));
  }

 private:
  void load_cached_metrics(const std::string& account_id) {
    const auto cached = s_.metrics_cache.find(account_id);
    if (cached == s_.metrics_cache.end()) {
      // Without cached figures the metrics go blank, so the previous account's numbers are not
      // shown for this one.
      s_.metrics.reset();
    } else {
      s_.metrics = cached->second;
    }
  }

  // All changes to the order list go through here, so the stamp moves with each one, even when an
  // empty list replaces an empty list.
  void replace_orders(std::vector<Order> orders) {
    s_.orders = std::move(orders);
    s_.orders_stamp = next_orders_stamp();
  }
  void clear_orders() { replace_orders({}); }

  AppState& s_;
};

}  // namespace

AppState::AppState() : status("Disconnected") {}

// The event is taken by value, which is what lets the overloads move its contents into the state.
void AppState::apply(BrokerEvent event) { std::visit(Applier(*this), event); }

std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}

// True as well for an empty id and while no account is current. Handlers that hold lists back must
// therefore test for a missing current account first.
bool AppState::is_current_account(const std::string& account_id) const {
  return account_id.empty() || !current_account || current_account->id == account_id;
}

}  // namespace vornix::core
