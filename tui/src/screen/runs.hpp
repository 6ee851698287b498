#pragma once
// Pieces of text that more than one region shows.

#include <string>
#include <vector>

#include <term/style.hpp>
#include <term/text.hpp>

#include "app/quote_ticks.hpp"
#include "vornix/core/types.hpp"

namespace vornix::tui {

// The account's accountCode, else its id.
std::string account_name(const core::Account& account);
// "PAPER" when paperMoney is present and true, else "LIVE".
std::string account_kind(const core::Account& account);
// The kind as a badge that cannot be mistaken: PAPER black on green, LIVE
// white on red.
term::Span account_kind_badge(const core::Account& account);

// A price by the way it last moved: green up, red down, white otherwise.
term::Style tick_style(Tick tick, bool bold = false);

// For each of bid, ask and last the quote has: the label ("Bid ", "Ask ",
// "Last ") in `label_style`, the price with two decimals coloured by its
// tick (bid and ask bold) and "  ". Without ticks every price is white.
void append_quote(std::vector<term::Span>& spans, const core::PriceQuote& quote, const term::Style& label_style,
                  const QuoteTicks* ticks);

}  // namespace vornix::tui
