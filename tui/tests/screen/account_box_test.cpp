// The account box: the five figures, their colours and "--" without metrics.

#include <cmath>

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the account box into an 80 by 4 buffer and checks the text and style of each figure. Each
// test builds an App, with or without metrics, passes it through box() and reads the result back
// by row number or by looking up a piece of text. Figures have two decimals; only the P&L ones
// take a colour from their sign.
term::Buffer box(const App& app) {
  return draw(80, 4, [&](term::Rect area, term::Buffer& b) { render_account_box(app, area, b); });
}

TEST(AccountBox, WithoutMetricsEveryValueIsDashes) {
  const auto buf = box(App{});
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
                           "┌──────────────────────────────────────────────────────────────────────────────┐",
                           "│  Equity --     BP --     Open P&L --                                         │",
                           "│  Day RPL --     Margin --                                                    │",
                           "└──────────────────────────────────────────────────────────────────────────────┘",
                       }));
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Gray);
  EXPECT_EQ(style_of(buf, 1, "--").fg, Color::White);  // strong values keep white even when absent
  // The last argument picks the occurrence, counted from 0: on this row Equity is 0, BP is 1 and
  // Open P&L is 2.
  EXPECT_EQ(style_of(buf, 1, "--", 2), look(Color::DarkGray, std::nullopt, true));  // Open P&L
}

TEST(AccountBox, ShowsTheFiguresWithProfitColours) {
  App app;
  core::AccountMetrics m;
  m.equity = 10250.5;
  m.stock_buying_power = 40000;
  m.open_pl = -12.346;
  // Zero is the edge of the colour rule: it counts as a gain, so Day RPL is green below.
  m.day_closed_pl = 0.0;
  m.initial_margin = 1500.126;
  app.state.metrics = m;
  const auto buf = box(app);
  EXPECT_EQ(row(buf, 1), "│  Equity 10250.50     BP 40000.00     Open P&L -12.35                         │");
  EXPECT_EQ(row(buf, 2), "│  Day RPL 0.00     Margin 1500.13                                             │");
  EXPECT_EQ(style_of(buf, 1, "  Equity "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 1, "10250.50"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 1, "-12.35"), look(Color::Red, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "0.00"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "1500.13"), look(Color::White, std::nullopt, true));
}

TEST(AccountBox, NotANumberIsPrintedInRed) {
  App app;
  core::AccountMetrics m;
  // NaN compares false with zero in either direction, so the expected red pins down which side of
  // the sign test it falls on.
  m.open_pl = std::nan("");
  m.equity = std::nan("");
  app.state.metrics = m;
  const auto buf = box(app);
  EXPECT_EQ(style_of(buf, 1, "NaN", 1), look(Color::Red, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 1, "NaN", 0), look(Color::White, std::nullopt, true));  // equity: not a P&L
}

}  // namespace
}  // namespace vornix::tui
