#pragma once
// What the screen knows about each symbol's quotes beyond the prices the
// state keeps: which way bid, ask and last moved at their last change, when
// the last quote arrived (a quote older than kQuoteFresh is not shown as
// live), and the session's first price (the watchlist's change).
//
// Fed by the event drain with every quote before the state merges it, and
// at a session's start with the quotes the connect brought. The prices
// themselves are always read from the state.

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "vornix/core/types.hpp"

namespace vornix::tui {

using QuoteClock = std::chrono::steady_clock;

// A quote older than this is drawn as not live.
inline constexpr std::chrono::seconds kQuoteFresh{10};

// Which way a price went at its last change: a quote that repeats it is Flat.
enum class Tick : unsigned char { Flat, Up, Down };

struct QuoteTicks {
  Tick bid = Tick::Flat;
  Tick ask = Tick::Flat;
  Tick last = Tick::Flat;
  QuoteClock::time_point received{};
  // The first price (shown_price) the session had for the symbol.
  std::optional<double> first;
};

// The price a position is valued at and the watchlist shows as Last: the
// quote's last price, else the middle of its bid and ask (`mid`), else
// nothing.
struct ShownPrice {
  double value = 0;
  bool mid = false;
};
std::optional<ShownPrice> shown_price(const core::PriceQuote& quote);

class QuoteBook {
 public:
  // `update` arrives at `now`, before it is merged into `quotes` (the state's
  // quote map): each price it carries is compared with the one stored.
  void observe(const std::unordered_map<std::string, core::PriceQuote>& quotes, const core::PriceQuote& update,
               QuoteClock::time_point now);
  // Quotes already in the state when a session starts count as arrived now.
  void adopt(const std::unordered_map<std::string, core::PriceQuote>& quotes, QuoteClock::time_point now);

  // Nothing for a symbol none of whose quotes came through here.
  const QuoteTicks* find(const std::string& symbol) const;

  void clear() { ticks_.clear(); }

 private:
  std::unordered_map<std::string, QuoteTicks> ticks_;
};

}  // namespace vornix::tui
