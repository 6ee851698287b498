// The watchlist beside the positions: its rows, ticks and change, its place
// on the screen, the line a symbol is typed into, and the scroll mark.

#include <chrono>

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the watchlist from an App with three symbols, of which AAPL has a full quote, MSFT one
// without a last, and IBM none. arrive() lets the book observe a quote before the state takes it
// over, so that ticks are told against the previous one; the quotes from the constructor are thus
// the starting point for what a test sends later. table() draws the list alone, and the last test
// draws the whole screen to check where the list is placed.
class WatchlistTable : public ::testing::Test {
 protected:
  WatchlistTable() {
    app_.config.watchlist.symbols = {"AAPL", "MSFT", "IBM"};
    app_.active_symbol = "MSFT";
    arrive({"AAPL", 195.40, 195.42, 195.41, std::nullopt});
    // With no last price the table shows the middle of bid and ask, (415.00 + 415.10) / 2 =
    // 415.05, marked mid.
    arrive({"MSFT", 415.00, 415.10, std::nullopt, std::nullopt});
  }
  void arrive(const core::PriceQuote& quote, QuoteClock::time_point at = QuoteClock::now()) {
    app_.book.quotes.observe(app_.state.quotes, quote, at);
    app_.state.apply(core::event::PriceUpdate{quote});
  }
  term::Buffer table(int width = 40, int height = 7) {
    return draw(width, height, [&](term::Rect area, term::Buffer& b) {
      render_watchlist_table(app_, app_.watchlist_table, area, b);
    });
  }
  App app_;
};

TEST_F(WatchlistTable, Golden) {
  // Chg counts from the first quote, the constructor's: 195.50 - 195.41 = +0.09.
  arrive({"AAPL", 195.45, 195.42, 195.50, std::nullopt});  // bid and last up, ask the same
  const auto buf = table();
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "┌ Watchlist (3) ───────────────────────┐",
      "│Symbol Bid    Ask    Last       Chg   │",
      "│AAPL   195.45 195.42 195.50     +0.09 │",
      "│MSFT   415.00 415.10 415.05 mid +0.00 │",
      "│IBM    --     --     --         --    │",
      "│                                      │",
      "└──────────────────────────────────────┘",
  }));
  EXPECT_EQ(style_of(buf, 2, "195.45"), look(Color::Green));
  EXPECT_EQ(style_of(buf, 2, "195.42"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "195.50"), look(Color::Green));
  EXPECT_EQ(style_of(buf, 3, "MSFT"), look(Color::Cyan, std::nullopt, true));  // the active symbol
  EXPECT_EQ(style_of(buf, 4, "--"), look(Color::DarkGray));
}

TEST_F(WatchlistTable, ChangeSinceTheFirstQuoteAndTicksDown) {
  arrive({"AAPL", 195.00, 195.02, 195.01, std::nullopt});
  const auto buf = table(46);
  EXPECT_EQ(row(buf, 2), "│AAPL    195.00  195.02  195.01      -0.40   │");
  EXPECT_EQ(style_of(buf, 2, "195.00"), look(Color::Red));
  EXPECT_EQ(style_of(buf, 2, "-0.40"), look(Color::Red));
  // A change of zero takes the colour of a rise.
  EXPECT_EQ(style_of(buf, 3, "+0.00"), look(Color::Green));
}

TEST_F(WatchlistTable, AnOldQuoteIsGrey) {
  // The prices fall, which would make them red, but at 11 seconds old grey wins over the tick
  // colour. The age is that of the latest arrival, even though the constructor's quote bore a
  // later time.
  arrive({"AAPL", 195.00, 195.02, 195.01, std::nullopt}, QuoteClock::now() - std::chrono::seconds(11));
  const auto buf = table(46);
  for (const char* figure : {"195.00", "195.02", "195.01", "-0.40"}) {
    EXPECT_EQ(style_of(buf, 2, figure), look(Color::DarkGray)) << figure;
  }
  EXPECT_EQ(style_of(buf, 3, "415.00"), look(Color::White));
}

TEST_F(WatchlistTable, TheTypedSymbolTakesTheLastLine) {
  app_.watchlist_entry = "TSL";
  const auto buf = table();
  EXPECT_EQ(row(buf, 0), "┌ Watch: Enter adds, Esc cancels ──────┐");
  EXPECT_EQ(row(buf, 5), "│ add TSL▌                             │");
  EXPECT_EQ(style_of(buf, 5, "TSL▌"), look(Color::Black, Color::White, true));
}

TEST_F(WatchlistTable, ScrollsWithAMarkAndKeepsAMarkerWithoutTheFocus) {
  // Ten more symbols make 13. A height of 7 less two border lines and the header leaves four rows,
  // hence 1–4 of 13.
  for (int i = 0; i < 10; ++i) app_.config.watchlist.symbols.push_back("S" + std::to_string(i));
  app_.watchlist_focused = true;
  auto buf = table();
  EXPECT_EQ(row(buf, 6), "└────────────────────── rows 1–4 of 13 ┘") << "nothing selected: the rows shown";
  app_.watchlist_table.selected = 8;
  buf = table();
  EXPECT_EQ(row(buf, 6), "└───────────────────────── row 9 of 13 ┘");
  EXPECT_EQ(buf.style_at(1, 5).bg, Color::Blue);  // the selected row, last of those shown
  app_.watchlist_focused = false;
  buf = table();
  EXPECT_EQ(buf.style_at(1, 5).bg, Color::Reset);
  // The marker takes the place of the frame's left edge, so the selection stays visible without
  // the blue.
  EXPECT_EQ(buf.at(0, 5).symbol, "▸");
}

// Beside the positions on a wide enough screen, under them on a narrow one,
// and not at all without a symbol.
TEST_F(WatchlistTable, ItsPlaceOnTheScreen) {
  const auto frame = [&](int width) {
    term::Buffer buf(width, 24);
    render(app_, buf.area(), buf);
    return buf;
  };
  auto wide = frame(120);
  // At 120 columns the watchlist starts at column 84 and so has the right 36 to itself.
  EXPECT_EQ(column_of(wide, 6, "┌ Watchlist (3)"), 84);
  auto narrow = frame(60);
  EXPECT_EQ(column_of(narrow, 6, "┌ Positions (0)"), 0);
  EXPECT_EQ(column_of(narrow, 9, "┌ Watchlist (3)"), 0);
  app_.config.watchlist.symbols.clear();
  auto none = frame(120);
  EXPECT_EQ(column_of(none, 6, "Watchlist"), -1);
  EXPECT_EQ(column_of(none, 6, "┐"), 119) << "the positions take the whole width";
}

}  // namespace
}  // namespace vornix::tui
