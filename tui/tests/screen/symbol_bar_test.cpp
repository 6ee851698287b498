// The symbol bar: the active symbol, its quote and the hotkey labels.

#include "screen/hotkey_label.hpp"
#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the symbol bar from a hand-filled App into a buffer one row high, then checks the row's
// text and the style of single pieces found by their text. Where only the wording matters, a quote
// is written straight into the state; where tick colours matter, it goes through observe and
// apply, since those colours come from the movement between quotes. The hotkey labels are checked
// alone first, then in their place at the end of the bar.
term::Buffer bar(const App& app) {
  return draw(160, 1, [&](term::Rect area, term::Buffer& b) { render_symbol_bar(app, area, b); });
}

// The symbol is fixed to AAPL, whatever symbol a case makes active; an absent price stays empty
// and is left out of the bar.
core::PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                       bool delayed = false) {
  core::PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  q.delayed = delayed;
  return q;
}

// quote is stored under AAPL even when active names another symbol, and text is the whole row
// without the trailing blanks of the 160 columns.
struct BarCase {
  const char* name;
  std::optional<std::string> active;
  std::optional<core::PriceQuote> quote;
  const char* text;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class SymbolBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(SymbolBar, Reads) {
  App app;
  app.active_symbol = GetParam().active;
  if (GetParam().quote) app.state.quotes["AAPL"] = *GetParam().quote;
  EXPECT_EQ(row(bar(app), 0), GetParam().text);
}

// The trailing lambda names each test after its case, so the names must be unique and keep to
// letters, digits and underscores. Prices get two decimals, as 7 becomes 7.00, and a missing bid
// or ask takes its label with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolBar,
    ::testing::Values(
        BarCase{"no_active_symbol", std::nullopt, std::nullopt,
                "  navigate to a position or order — that symbol becomes active for hotkeys"},
        BarCase{"full_quote", "AAPL", quote(189.5, 189.52, 189.51),
                "  AAPL  Bid 189.50  Ask 189.52  Last 189.51"},
        BarCase{"delayed_quote", "AAPL", quote(189.5, 189.52, 189.51, true),
                "  AAPL  Bid 189.50  Ask 189.52  Last 189.51  delayed"},
        BarCase{"quote_with_last_only", "AAPL", quote(std::nullopt, std::nullopt, 7), "  AAPL  Last 7.00"},
        BarCase{"no_quote", "AAPL", std::nullopt, "  AAPL  no quote"},
        BarCase{"quote_of_another_symbol_is_no_quote", "MSFT", quote(1, 2, 3), "  MSFT  no quote"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Each price by the way it moved at its last change: up green, down red,
// unchanged (or never moved) white; bid and ask bold.
TEST(SymbolBarLook, QuoteColoursFollowTheTicks) {
  App app;
  app.active_symbol = "AAPL";
  const auto now = QuoteClock::now();
  // observe must see the quotes as they stood before the update; after apply the old price would
  // be gone and no movement could be told.
  const auto arrive = [&](const core::PriceQuote& update) {
    app.book.quotes.observe(app.state.quotes, update, now);
    app.state.apply(core::event::PriceUpdate{update});
  };
  arrive(quote(189.5, 189.52, 189.51));
  auto buf = bar(app);
  EXPECT_EQ(style_of(buf, 0, "AAPL"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 0, "Bid "), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 0, "189.50"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 0, "189.52"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 0, "189.51"), look(Color::White));

  arrive(quote(189.51, 189.50, 189.51));
  buf = bar(app);
  // The bid and the last both read 189.51 now. Without an index style_of takes the first match,
  // the bid; the 1 passed further down takes the second, the last.
  EXPECT_EQ(style_of(buf, 0, "189.51"), look(Color::Green, std::nullopt, true));  // the bid went up
  EXPECT_EQ(style_of(buf, 0, "189.50"), look(Color::Red, std::nullopt, true));    // the ask went down
  EXPECT_EQ(style_of(buf, 0, "189.51", 1), look(Color::White));                   // the last stayed

  // IBKR's ticks come one price at a time: a last alone leaves the others'.
  arrive(quote(std::nullopt, std::nullopt, 189.40));
  buf = bar(app);
  // The bid keeps the green of the previous update, since this one brought no bid.
  EXPECT_EQ(style_of(buf, 0, "189.51"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 0, "189.40"), look(Color::Red));
}

TEST(SymbolBarLook, DelayedIsYellow) {
  App app;
  app.active_symbol = "AAPL";
  app.state.quotes["AAPL"] = quote(189.5, 189.52, 189.51, true);
  EXPECT_EQ(style_of(bar(app), 0, "delayed"), look(Color::Yellow));
}

TEST(SymbolBarLook, HintAndNoQuoteAreDarkGray) {
  App app;
  EXPECT_EQ(style_of(bar(app), 0, "navigate to a position").fg, Color::DarkGray);
  app.active_symbol = "AAPL";
  EXPECT_EQ(style_of(bar(app), 0, "no quote").fg, Color::DarkGray);
}

// Why there is no quote, when the broker said.
TEST(SymbolBarLook, TheBrokersReasonStandsForNoQuote) {
  App app;
  app.active_symbol = "AAPL";
  app.state.apply(core::event::QuoteUnavailable{"AAPL", "no market-data permission for AAPL (live or delayed)"});
  auto buf = bar(app);
  EXPECT_EQ(row(buf, 0), "  AAPL  no market-data permission for AAPL (live or delayed)");
  EXPECT_EQ(style_of(buf, 0, "no market-data permission").fg, Color::Yellow);
  // A quote, once one comes, replaces it.
  app.state.apply(core::event::PriceUpdate{quote(189.5, 189.52, 189.51)});
  EXPECT_EQ(row(bar(app), 0), "  AAPL  Bid 189.50  Ask 189.52  Last 189.51");
}

core::HotkeyBinding binding(std::string key, std::string action, std::optional<double> quantity) {
  return core::HotkeyBinding{std::move(key), std::move(action), quantity, std::nullopt};
}

struct LabelCase {
  core::HotkeyBinding binding;
  const char* label;
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.label; }

class HotkeyLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HotkeyLabel, Reads) { EXPECT_EQ(hotkey_label(GetParam().binding), GetParam().label); }

// The quantity is cut towards zero, not rounded: 2.9 gives 2 and -3.7 gives -3. An absent one
// counts as 1, NaN as 0, and 1e300 stops at the largest signed 64-bit integer. The close actions
// show no quantity even when one is set, and flatten_all, which has no short form, appears under
// its own name. Each modifier becomes a prefix in the order written, a repeated Shift included.
INSTANTIATE_TEST_SUITE_P(Cases, HotkeyLabel,
                         ::testing::Values(LabelCase{binding("Shift+!", "limit_buy", 2.9), "S-!:buy×2"},
                                           LabelCase{binding("F1", "limit_buy", std::nullopt), "F1:buy×1"},
                                           LabelCase{binding("Alt+1", "limit_sell", 100), "M-1:sell×100"},
                                           LabelCase{binding("Ctrl+h", "close_half", std::nullopt), "C-h:½close"},
                                           LabelCase{binding("Ctrl+Shift+X", "close_position", 1), "C-S-X:close"},
                                           LabelCase{binding("Shift+Shift+@", "flatten_all", 5), "S-S-@:flatten_all"},
                                           LabelCase{binding("x", "limit_sell", -3.7), "x:sell×-3"},
                                           LabelCase{binding("y", "limit_buy", std::nan("")), "y:buy×0"},
                                           LabelCase{binding("z", "limit_buy", 1e300),
                                                     "z:buy×9223372036854775807"}));

TEST(SymbolBarHotkeys, FollowTheQuoteInListOrder) {
  App app;
  app.active_symbol = "AAPL";
  app.config.hotkeys = {binding("Shift+!", "limit_buy", 2.9), binding("Alt+1", "close_half", std::nullopt)};
  const auto buf = bar(app);
  EXPECT_EQ(row(buf, 0), "  AAPL  no quote  │  S-!:buy×2  M-1:½close");
  EXPECT_EQ(style_of(buf, 0, "│  "), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 0, "S-!:buy×2"), look(Color::Cyan));
  EXPECT_EQ(style_of(buf, 0, "M-1:½close"), look(Color::Cyan));
  // One column left of the second label lies the gap of two blanks, which takes the separator's
  // grey and not the labels' cyan.
  EXPECT_EQ(buf.style_at(column_of(buf, 0, "M-1") - 1, 0), look(Color::DarkGray));  // the gap
}

TEST(SymbolBarHotkeys, ShownAlsoWithoutAnActiveSymbol) {
  App app;
  app.config.hotkeys = {binding("F5", "close_position", std::nullopt)};
  // The hint runs straight into the separator, whereas a quote text is followed by two blanks
  // first.
  EXPECT_EQ(row(bar(app), 0),
            "  navigate to a position or order — that symbol becomes active for hotkeys│  F5:close");
}

TEST(SymbolBarHotkeys, NoSeparatorWithoutHotkeys) {
  App app;
  app.active_symbol = "AAPL";
  EXPECT_EQ(column_of(bar(app), 0, "│"), -1);
}

}  // namespace
}  // namespace vornix::tui
