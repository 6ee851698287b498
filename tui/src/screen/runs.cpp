/*
 * Turns accounts and quotes into styled spans that a caller places in a line of its own. The
 * badge's word and colours rest on the same test of paper_money, so an account without that flag
 * shows LIVE in red. append_quote only adds at the end of the caller's list and colours its prices
 * through tick_style.
 */
#include "screen/runs.hpp"

#include "screen/format.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

std::string account_name(const core::Account& account) { return account.account_code.value_or(account.id); }

std::string account_kind(const core::Account& account) {
  return account.paper_money.value_or(false) ? "PAPER" : "LIVE";
}

term::Span account_kind_badge(const core::Account& account) {
  const bool paper = account.paper_money.value_or(false);
  return {account_kind(account), paper ? styles::badge(term::Color::Black, term::Color::Green)
                                       : styles::badge(term::Color::White, term::Color::Red)};
}

term::Style tick_style(Tick tick, bool bold) {
  const term::Color colour = tick == Tick::Up ? term::Color::Green : tick == Tick::Down ? term::Color::Red
                                                                                         : term::Color::White;
  return bold ? styles::fg_bold(colour) : styles::fg(colour);
}

void append_quote(std::vector<term::Span>& spans, const core::PriceQuote& quote, const term::Style& label_style,
                  const QuoteTicks* ticks) {
  const QuoteTicks flat;
  const QuoteTicks& moved = ticks ? *ticks : flat;
  // A missing price leaves no label or gap behind, while one present adds three spans: a quote
  // with only bid and last adds six.
  auto add = [&](const char* label, const std::optional<double>& price, const term::Style& price_style) {
    if (!price) return;
    spans.emplace_back(label, label_style);
    spans.emplace_back(fixed(*price, 2), price_style);
    spans.emplace_back("  ");
  };
  add("Bid ", quote.bid, tick_style(moved.bid, true));
  add("Ask ", quote.ask, tick_style(moved.ask, true));
  add("Last ", quote.last, tick_style(moved.last));
}

}  // namespace vornix::tui
