// The whole frame: the regions in their rows, and what render leaves behind.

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
// positions and the watchlist alone: what render_quotes puts there is what
// the whole frame has, and a popup (which may cover the bar, or reads a
// quote itself) asks for the whole frame.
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
  app.config.watchlist.symbols = {"AAPL", "MSFT"};
  term::Buffer whole(120, 24);
  render(app, whole.area(), whole);

  const auto part = quote_area(app, whole.area());
  ASSERT_TRUE(part);
  EXPECT_EQ(*part, (term::Rect{0, 5, 120, 7}));  // the symbol bar and the 6 rows of positions and watchlist
  term::Buffer only(120, 24);
  render_quotes(app, whole.area(), only);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 120; ++x) {
      const bool inside = y >= part->y && y < part->bottom();
      EXPECT_EQ(only.at(x, y), inside ? whole.at(x, y) : term::Cell{}) << "column " << x << ", row " << y;
    }
  }
  EXPECT_NE(row(only, 5).find("187.50"), std::string::npos) << row(only, 5);
  EXPECT_NE(row(only, 8).find("+74.00"), std::string::npos) << row(only, 8);  // (187.40 - 180) x 10

  app.help_open = true;
  EXPECT_FALSE(quote_area(app, whole.area()));
  app.help_open = false;
  for (const Mode mode : {Mode::OrderEntry, Mode::AccountSwitch, Mode::ConfigEditor, Mode::MessageLog}) {
    app.mode = mode;
    EXPECT_FALSE(quote_area(app, whole.area())) << static_cast<int>(mode);
  }
}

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
  EXPECT_EQ(column_of(buf, 14, "09:30:00"), 86);
  EXPECT_EQ(buf.style_at(1, 14), look(Color::White, Color::Blue, true));
  EXPECT_TRUE(row(buf, 23).starts_with(" ↑↓/jk:select")) << row(buf, 23);
}

TEST(Render, TinyTerminalsDoNotFail) {
  App app;
  app.mode = Mode::OrderEntry;
  app.session_orders = order_map({{.id = "1"}});
  app.orders_table.selected = 0;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {5, 3}, {30, 8}, {200, 2}}) {
    term::Buffer buf(w, h);
    render(app, buf.area(), buf);
    for (Mode mode : {Mode::AccountSwitch, Mode::ConfigEditor}) {
      app.mode = mode;
      render(app, buf.area(), buf);
    }
    app.mode = Mode::OrderEntry;
  }
}

}  // namespace
}  // namespace vornix::tui
