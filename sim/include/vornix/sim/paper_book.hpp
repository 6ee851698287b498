#pragma once
// A paper-trading book: a small market of US stocks whose quotes follow a
// random walk, the accounts of one login with their cash, positions and
// orders, and the matching rules that turn orders into fills.
//
// Prices are kept in whole cents (tick size 0.01) so that a walk of many
// steps never drifts off the tick grid, and bid < ask always holds.
//
// Matching:
// - a market order fills at once, a buy at the ask and a sell at the bid;
// - a limit order that the market already reaches (a buy at or above the
//   ask, a sell at or below the bid) fills at once at the ask or the bid;
// - any other limit order rests as WORKING and fills at its limit price as
//   soon as the market reaches it (after a walk step or set_quote());
// - cancelling a WORKING order makes it CANCELLED; cancelling an order that
//   is FILLED or CANCELLED is refused with a text that says so;
// - closing a position sends a market order for its whole quantity;
// - an order against the position held is a closing one (its leg says so).
//
// Every fill moves the position's quantity and average price, the account's
// cash and, for the part that reduces a position, the day's realized P&L.
// The book is not thread safe: its owner serialises the calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornix::sim {

struct PaperInstrument {
  std::int64_t id = 0;
  std::string symbol;
  std::string description;
  std::int64_t bid_cents = 0;
  std::int64_t ask_cents = 0;
};

struct PaperPosition {
  std::string symbol;
  double quantity = 0;  // signed: negative is short
  double average_price = 0;
  std::int64_t opened_ms = 0;
  std::int64_t modified_ms = 0;
};

struct PaperOrder {
  std::int64_t id = 0;
  std::uint64_t version = 1;  // grows with every change
  std::string account;
  std::string symbol;
  std::string type;  // "MARKET" or "LIMIT"
  std::string time_in_force;
  std::string status;  // "WORKING", "FILLED" or "CANCELLED"
  double quantity = 0;  // signed: negative sells
  std::optional<double> limit_price;
  double filled = 0;  // unsigned
  std::optional<double> average_fill;
  std::int64_t created_ms = 0;
  std::int64_t modified_ms = 0;
  std::optional<std::int64_t> last_fill_ms;
  // "CLOSING" when the order goes against the position held (a sell of a
  // long, a buy of a short), else "OPENING": decided when it is placed and
  // again when it fills, against the position then.
  std::string position_effect = "OPENING";
};

struct PaperAccount {
  std::string id;
  bool paper = true;
  double cash = 0;
  double realized_today = 0;
  std::vector<PaperPosition> positions;
};

// One order as the trading request describes it.
struct OrderTicket {
  std::string account;
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  std::string type;  // "MARKET" or "LIMIT"
  std::string time_in_force = "DAY";
  double quantity = 0;  // unsigned
  std::optional<double> limit_price;
};

// A fill of one order, for the TRADE prints.
struct PaperFill {
  std::string account;
  std::string symbol;
  double quantity = 0;  // unsigned
  double price = 0;
};

class PaperBook {
 public:
  // The standard demo: six stocks and, for the given accounts (the first
  // paper one gets the richest portfolio), cash, positions and one working
  // limit order each in the first paper account.
  struct AccountSeed {
    std::string id;
    bool paper = true;
  };
  PaperBook(const std::vector<AccountSeed>& accounts, std::uint64_t seed);

  // Places an order; returns its id. Refused (with the reason): an unknown
  // account or symbol, a side other than BUY/SELL, a type other than
  // MARKET/LIMIT, a quantity that is not a positive whole number, a limit
  // order without a positive price.
  std::expected<std::int64_t, std::string> place(const OrderTicket& ticket);
  std::expected<void, std::string> cancel(const std::string& account, const std::string& order_id);
  // The position by its code (its uid) or its symbol; returns the id of
  // the market order that closes it.
  std::expected<std::int64_t, std::string> close(const std::string& account, const std::string& position);

  // One random-walk step of every quote, then the resting orders the new
  // quotes reach fill.
  void step();
  // Puts one quote where a test wants it, then fills what it reaches.
  std::expected<void, std::string> set_quote(const std::string& symbol, double bid, double ask);

  // What changed since the last call: accounts whose orders, positions and
  // metrics changed (in first-change order), and the fills.
  std::vector<std::string> take_changed_accounts();
  std::vector<PaperFill> take_fills();

  const std::vector<PaperInstrument>& instruments() const { return instruments_; }
  const PaperInstrument* instrument(const std::string& symbol) const;
  const PaperAccount* account(const std::string& id) const;
  std::vector<PaperOrder> orders(const std::string& account) const;

  // The platform's JSON bodies.
  nlohmann::json orders_json(const std::string& account) const;
  nlohmann::json positions_json(const std::string& account) const;
  nlohmann::json metrics_json(const std::string& account) const;
  nlohmann::json quotes_json() const;
  nlohmann::json instruments_json() const;
  static nlohmann::json instrument_json(const PaperInstrument& instrument);

 private:
  PaperAccount* account_mut(const std::string& id);
  PaperInstrument* instrument_mut(const std::string& symbol);
  void fill(PaperOrder& order, std::int64_t price_cents);
  void match_resting();
  void changed(const std::string& account);
  // "CLOSING" for an order of `signed_quantity` against the account's
  // position in the symbol, else "OPENING".
  std::string position_effect(const PaperAccount& holder, const std::string& symbol, double signed_quantity) const;
  std::int64_t next_order_id() { return next_order_++; }

  std::mt19937_64 random_;
  std::vector<PaperInstrument> instruments_;
  std::vector<PaperAccount> accounts_;
  std::vector<PaperOrder> orders_;
  std::int64_t next_order_ = 5001;
  std::vector<std::string> changed_;
  std::vector<PaperFill> fills_;
};

}  // namespace vornix::sim
