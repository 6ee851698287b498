// The whole frame: the regions in their rows, and what render leaves behind.

#include <chrono>
#include <random>

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

TEST(Render, DisconnectedFrameGolden) {
  App app;
  term::Buffer buf(72, 16);
  buf.set_string(0, 7, "leftover from the last frame", {});
  render(app, buf.area(), buf);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      " dxTrade   press c to connect   DISCONNECTED",
      "┌──────────────────────────────────────────────────────────────────────┐",
      "│  Equity --     BP --     Open P&L --                                 │",
      "│  Day RPL --     Margin --                                            │",
      "└──────────────────────────────────────────────────────────────────────┘",
      "  navigate to a position or order — that symbol becomes active for hotke",
      "┌ Positions (0) — Tab:switch ──────────────────────────────────────────┐",
      "│Symbol    Qty   Cost    Cost Basis    Last    Value    P&L            │",
      "└──────────────────────────────────────────────────────────────────────┘",
      "┌ Orders (0) ──────────────────────────────────────────────────────────┐",
      "│Symbol   Side  Type  Qty  Limit  Fill  P&L   Status   Time            │",
      "│                                                                      │",
      "│                                                                      │",
      "│                                                                      │",
      "└──────────────────────────────────────────────────────────────────────┘",
      " c:connect  m:messages  Esc:config  q:quit            v0.9.9 (550e10f7)",
  }));
}

// A frame whose only news is quotes is drawn from the symbol bar through the
// positions and the watchlist alone: what render_quote_frame puts there is
// what the whole frame has. When the tables are as the terminal shows them,
// the symbol bar alone is drawn; a popup (which may cover the bar, or reads
// a quote itself) asks for the whole frame.
TEST(Render, QuotesAloneRedrawTheirRegionsAsTheWholeFrameWould) {
  App app;
  connect(app);
  app.state.accounts = {account("A1", "ACC", true)};
  app.state.current_account = app.state.accounts[0];
  app.active_symbol = "AAPL";
  app.state.quotes["AAPL"] = core::PriceQuote{"AAPL", 187.25, 187.5, 187.4, std::nullopt};
  core::Position held;
  held.symbol = "AAPL";
  held.quantity = 10;
  held.cost_basis = 180;
  app.state.positions = {held};
  app.config.watchlist.symbols = {"MSFT", "IBM"};
  term::Buffer whole(120, 24);
  render(app, whole.area(), whole);
  const auto drawn_only = [&](const term::Rect& part, const term::Buffer& only) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 120; ++x) {
        const bool inside = y >= part.y && y < part.bottom();
        EXPECT_EQ(only.at(x, y), inside ? whole.at(x, y) : term::Cell{}) << "column " << x << ", row " << y;
      }
    }
  };

  const auto frame = quote_frame(app, whole.area(), std::nullopt);
  ASSERT_TRUE(frame && frame->tables);
  EXPECT_TRUE(frame->draw_tables);
  EXPECT_EQ(frame->part, (term::Rect{0, 5, 120, 7}));  // the symbol bar and the 6 rows of positions and watchlist
  term::Buffer only(120, 24);
  render_quote_frame(app, *frame, only);
  drawn_only(frame->part, only);
  EXPECT_NE(row(only, 5).find("187.50"), std::string::npos) << row(only, 5);
  EXPECT_NE(row(only, 8).find("+74.00"), std::string::npos) << row(only, 8);  // (187.40 - 180) x 10

  // A new bid alone leaves the positions and the watchlist as drawn.
  app.state.quotes["AAPL"].bid = 187.3;
  render(app, whole.area(), whole);
  const auto bar_only = quote_frame(app, whole.area(), frame->tables);
  ASSERT_TRUE(bar_only);
  EXPECT_FALSE(bar_only->draw_tables);
  EXPECT_EQ(bar_only->part, (term::Rect{0, 5, 120, 1}));
  term::Buffer bar(120, 24);
  render_quote_frame(app, *bar_only, bar);
  drawn_only(bar_only->part, bar);
  EXPECT_NE(row(bar, 5).find("187.30"), std::string::npos) << row(bar, 5);

  // A new last price changes the position's figures: the tables again.
  app.state.quotes["AAPL"].last = 187.6;
  const auto again = quote_frame(app, whole.area(), frame->tables);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->draw_tables);
  EXPECT_EQ(again->part, (term::Rect{0, 5, 120, 7}));

  app.help_open = true;
  EXPECT_FALSE(quote_frame(app, whole.area(), frame->tables));
  app.help_open = false;
  for (const Mode mode : {Mode::OrderEntry, Mode::AccountSwitch, Mode::ConfigEditor, Mode::MessageLog}) {
    app.mode = mode;
    EXPECT_FALSE(quote_frame(app, whole.area(), frame->tables)) << static_cast<int>(mode);
  }
}

// The loop's frames of quotes replayed on a screen buffer, as the terminal
// keeps it (only the part's rows are cleared and drawn): after a seeded
// random run of quotes (a bid alone, a new last or ask, a quote of a symbol
// no table shows, some of them too old to be live), with now and then a
// whole frame, the screen is always the whole frame of the moment.
TEST(Render, FramesOfQuotesAloneLeaveTheWholeFrameOnTheScreen) {
  App app;
  connect(app);
  app.state.accounts = {account("A1", "ACC", true)};
  app.state.current_account = app.state.accounts[0];
  app.active_symbol = "AAPL";
  const std::vector<std::string> symbols = {"AAPL", "MSFT", "IBM", "TSLA"};
  for (const char* held : {"AAPL", "MSFT"}) {
    core::Position position;
    position.symbol = held;
    position.quantity = 10;
    position.cost_basis = 180;
    app.state.positions.push_back(position);
  }
  app.config.watchlist.symbols = {"MSFT", "IBM"};
  std::mt19937 random(20270105);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const auto whole = [&] {
    term::Buffer buf(120, 24);
    render(app, buf.area(), buf);
    return buf;
  };
  term::Buffer shown = whole();
  std::optional<QuoteTables> drawn;
  int symbol_bar_only = 0;
  for (int step = 0; step < 400; ++step) {
    core::PriceQuote quote;
    quote.symbol = symbols[static_cast<std::size_t>(pick(4))];
    const double price = 180 + pick(8) * 0.25;
    switch (pick(3)) {
      case 0: quote.bid = price; break;
      case 1: quote.last = price; break;
      default: quote.ask = price + 0.25; break;
    }
    // Now and then a quote that came longer ago than a live one can have.
    const auto age = pick(6) == 0 ? kQuoteFresh + std::chrono::seconds(1) : std::chrono::seconds(0);
    const auto at = QuoteClock::now() - age;
    app.book.quotes.observe(app.state.quotes, quote, at);
    app.state.apply(core::event::PriceUpdate{quote});
    if (pick(25) == 0) {
      drawn.reset();  // as ScreenFrames::draw_whole
      shown = whole();
      continue;
    }
    auto frame = quote_frame(app, shown.area(), drawn);
    ASSERT_TRUE(frame);
    if (!frame->draw_tables) ++symbol_bar_only;
    shown.clear(term::Rect{0, frame->part.y, shown.width(), frame->part.height});
    render_quote_frame(app, *frame, shown);
    if (frame->tables) drawn = std::move(frame->tables);
    ASSERT_EQ(rows(shown), rows(whole())) << "step " << step;
    ASSERT_TRUE(shown == whole()) << "step " << step << ": the looks differ";
  }
  EXPECT_GT(symbol_bar_only, 50) << "most quotes leave the tables as they were";
}

// Here the orders have the focus, so the "Tab:switch" hint moves to their title. Only the cells
// that depend on the layout are checked, since the tables have their own tests.
TEST(Render, ConnectedFrameRegionsInTheirRows) {
  App app;
  connect(app);
  app.state.accounts = {account("A1", "ACC", true)};
  app.state.current_account = app.state.accounts[0];
  app.active_symbol = "AAPL";
  core::Position p;
  p.symbol = "AAPL";
  p.quantity = 3;
  app.state.positions = {p};
  app.session_orders = order_map({{.id = "1", .time = "2024-03-01T09:30:00Z"}});
  app.orders_focused = true;
  app.orders_table.selected = 0;
  term::Buffer buf(120, 24);
  render(app, buf.area(), buf);
  EXPECT_EQ(row(buf, 0), " dxtrade   ACC  PAPER   CONNECTED");
  EXPECT_EQ(row(buf, 5), "  AAPL  no quote");
  // 24 rows: tables area 6..22 (17 lines): positions 6 lines, orders 11.
  EXPECT_TRUE(row(buf, 6).starts_with("┌ Positions (1) ─")) << row(buf, 6);
  EXPECT_TRUE(row(buf, 12).starts_with("┌ Orders (1) — Tab:switch ─")) << row(buf, 12);
  // The orders' border is on row 12 and their header on row 13, so the first order is on row 14.
  EXPECT_EQ(column_of(buf, 14, "09:30:00"), 86);
  EXPECT_EQ(buf.style_at(1, 14), look(Color::White, Color::Blue, true));
  EXPECT_TRUE(row(buf, 23).starts_with(" ↑↓/jk:select")) << row(buf, 23);
}

// Nothing is compared; the test passes if drawing survives every size. An order and a selection
// are present so that the table has a selected row to place even where there is no room for one.
TEST(Render, TinyTerminalsDoNotFail) {
  App app;
  app.mode = Mode::OrderEntry;
  app.session_orders = order_map({{.id = "1"}});
  app.orders_table.selected = 0;
  // The last size is wide but only two rows high, so height runs out while width does not.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {5, 3}, {30, 8}, {200, 2}}) {
    term::Buffer buf(w, h);
    render(app, buf.area(), buf);
    for (Mode mode : {Mode::AccountSwitch, Mode::ConfigEditor}) {
      app.mode = mode;
      render(app, buf.area(), buf);
    }
    // The inner loop leaves the app in the configuration editor; without this reset only the first
    // size would draw the order entry popup.
    app.mode = Mode::OrderEntry;
  }
}

}  // namespace
}  // namespace vornix::tui
