// Whole frames at 60, 80 and 100 columns with values that used to be cut
// into other values: a limit of 415.33, the symbol GOOGL next to GOOG, a
// quantity of 1e20. At 80 columns and more every number and symbol shows
// whole; whatever cannot fit ends in "…", never silently.

#include <string>
#include <vector>

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

// Values chosen so that a shortened one would still look plausible: GOOGL without its last letter
// is another symbol, and 1e20 with digits missing is another quantity.
App trading_screen() {
  App app;
  connect(app);
  app.state.accounts = {account("D1", "DEMO-1", true), account("D2", "DEMO-2", true), account("L1", "LIVE-1", false)};
  app.state.current_account = app.state.accounts[0];
  app.active_symbol = "GOOGL";
  core::Position googl;
  googl.uid = "P1";
  googl.symbol = "GOOGL";
  // 1e20 is exact in a double, so it prints as a 1 with twenty zeros and ".0", 23 characters that
  // the quantity column has to hold.
  googl.quantity = 1e20;
  googl.cost = 415.33;
  googl.cost_basis = 415.33;
  app.state.positions = {googl};
  // Fields left out take the defaults of the order helper, which show up as BUY and WORKING on the
  // first order. The market order sets its limit to nullopt so that its cell reads "--".
  app.session_orders = order_map({
      {.id = "5002", .instrument = "GOOGL", .type = "LIMIT", .time = "2026-03-02T15:04:05Z", .quantity = 1e20,
       .limit = 415.33},
      {.id = "5001", .instrument = "MSFT", .side = "SELL", .type = "MARKET", .status = "CANCELLED",
       .time = "2026-03-02T15:00:00Z", .quantity = 25, .limit = std::nullopt},
  });
  app.orders_focused = true;
  app.orders_table.selected = 0;
  app.status = "Buy GOOGL ×1 @ 415.33 → order 5002";
  return app;
}

// Builds a new App for each width, so scroll positions or other state changed by one drawing
// cannot reach the next. In the 18 rows the header is row 0, the position row 8, the orders rows
// 12 and 13, and the status line row 17.
std::vector<std::string> frame(int width) {
  App app = trading_screen();
  term::Buffer buf(width, 18);
  render(app, buf.area(), buf);
  return rows(buf);
}

// Searches for the values instead of comparing whole rows, so column spacing may change at this
// width as long as nothing is shortened.
TEST(NarrowScreens, Width100ShowsEveryValueWhole) {
  const auto lines = frame(100);
  EXPECT_NE(lines[0].find("DEMO-1  PAPER  (3 accounts — a:switch)   CONNECTED"), std::string::npos) << lines[0];
  EXPECT_NE(lines[8].find("GOOGL"), std::string::npos) << lines[8];
  EXPECT_NE(lines[8].find("100000000000000000000.0"), std::string::npos) << lines[8];
  EXPECT_NE(lines[12].find("415.33"), std::string::npos) << lines[12];
  EXPECT_NE(lines[12].find("LIMIT"), std::string::npos) << lines[12];
}

TEST(NarrowScreens, Width80Golden) {
  const auto lines = frame(80);
  EXPECT_EQ(lines[0], " dxtrade   DEMO-1  PAPER  (3 accounts — a:switch)   CONNECTED");
  EXPECT_EQ(lines[7], "│Symbol  Qty                      Cost    Cost Basis  Last  Value  P&L         │");
  EXPECT_EQ(lines[8], "│GOOGL   100000000000000000000.0  415.33  415.33      --    --     --          │");
  EXPECT_EQ(lines[11], "│Symbol Side Type   Qty                     Limit  Fill P&L Status    Time     │");
  EXPECT_EQ(lines[12], "│GOOGL  BUY  LIMIT  100000000000000000000.0 415.33 --       WORKING   15:04:05 │");
  EXPECT_EQ(lines[13], "│MSFT   SELL MARKET 25.0                    --     --       CANCELLED 15:00:00 │");
  // The message takes 35 columns and a gap of three follows. The key hints get the remaining 42
  // and stop at column 80.
  EXPECT_EQ(lines[17], " Buy GOOGL ×1 @ 415.33 → order 5002   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:")
      << "the message wins over the version label";
}

// Shows what gives way first: the accounts hint, the Cost column, and the orders' Status and Time.
// Type shrinks to three columns and marks it, "LI…" for LIMIT, while quantity and limit keep all
// their digits.
TEST(NarrowScreens, Width60Golden) {
  const auto lines = frame(60);
  EXPECT_EQ(lines[0], " dxtrade   DEMO-1  PAPER   CONNECTED") << "the accounts hint goes first";
  // Too narrow for every column: Cost goes whole, the rest stays whole.
  EXPECT_EQ(lines[7], "│Symbol Qty                     Cost Basis Last Value P&L  │");
  EXPECT_EQ(lines[8], "│GOOGL  100000000000000000000.0 415.33     --   --    --   │");
  EXPECT_EQ(lines[11], "│Symbol Side Ty… Qty                     Limit  Fill P&L   │");
  EXPECT_EQ(lines[12], "│GOOGL  BUY  LI… 100000000000000000000.0 415.33 --         │");
  EXPECT_EQ(lines[13], "│MSFT   SELL MA… 25.0                    --     --         │");
}

// Looks for values that were cut without a mark. The space at the end of each text matters: "GOOG"
// alone is also found in GOOGL and "415.3" in 415.33, but followed by a space they can only be
// shortened values.
TEST(NarrowScreens, TooNarrowCellsEndInAnEllipsis) {
  for (const int width : {30, 40, 50, 60, 80, 100, 140}) {
    const auto lines = frame(width);
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("1000000000 "), std::string::npos) << width << ": " << line;
      EXPECT_EQ(line.find("GOOG "), std::string::npos) << width << ": " << line;
      EXPECT_EQ(line.find("415.3 "), std::string::npos) << width << ": " << line;
    }
  }
}

}  // namespace
}  // namespace vornix::tui
