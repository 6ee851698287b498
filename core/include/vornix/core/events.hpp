#pragma once
// What a broker connector reports: fourteen event variants, applied to AppState in
// arrival order. An empty account id stands for "whatever account is current".

#include <string>
#include <variant>
#include <vector>

#include "vornix/core/types.hpp"

namespace vornix::core {

namespace event {
struct Accounts {
  std::vector<Account> accounts;
  std::optional<Account> current;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  core::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct PriceUpdate {
  PriceQuote quote;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
};
struct Heartbeat {};
// A line for the terminal's status line: what the broker said that the
// records do not carry (an order's warning, a reject's reason). The state
// keeps no status, so applying it changes nothing there. `log_only`: a line
// for the message log that needs nobody's attention now (a data farm that
// connected).
struct StatusText {
  std::string text;
  bool log_only = false;
};
// The broker's own link to its servers (TWS's to IB's), as the broker tells
// it while the connection to the broker itself stays up. While it is down
// what the session shows is stale.
struct BrokerLink {
  bool up = true;
};
// The broker will not stream quotes for the symbol, and why ("no
// market-data permission for AAPL (live or delayed)").
struct QuoteUnavailable {
  std::string symbol;
  std::string reason;
};
// The symbols whose quotes the session was asked to keep but that get no
// quote line, as the broker's limit of lines is spent; each list replaces
// the one before (an empty one: every symbol has its line).
struct NoQuoteLine {
  std::vector<std::string> symbols;
};
}  // namespace event

using BrokerEvent = std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics,
                                 event::Orders, event::Positions, event::Instruments,
                                 event::PriceUpdate, event::ShortLocateDestinations,
                                 event::ShortLocateUpdate, event::Heartbeat,
                                 event::StatusText, event::BrokerLink, event::QuoteUnavailable,
                                 event::NoQuoteLine>;

}  // namespace vornix::core
