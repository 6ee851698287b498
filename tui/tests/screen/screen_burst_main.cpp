// The program the screen's end-to-end test runs in a tmux pane: the real
// terminal backend draws the real screen of a session with positions,
// orders (some with wide characters), hotkeys and a quote, the way the loop
// draws it, and writes the frame it last drew to a file, so that the test
// can hold tmux's copy of the pane against it.
//
// On start it draws the whole screen. Then each "b" is a burst of 400 quote
// frames (each drawn as the loop draws a turn of quotes alone: the symbol
// bar, and the positions and the watchlist when they changed; every fifth
// leaves the positions as they were) with, every 37th, a frame that changes
// other things (the status text, the selection, the focus); a resize is
// drawn as the loop draws it;
// "q" ends it. After the first frame and after each burst it writes the
// frame, one line of text per row, to DIR/frame-N.txt (N from 1), whole or
// not at all.
//
// Usage: vornix_screen_burst DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <term/terminal.hpp>

#include "app/app.hpp"
#include "program/screen_frames.hpp"
#include "screen/render.hpp"

namespace {

using vornix::core::Order;

vornix::tui::App session() {
  vornix::tui::App app;
  for (int i = 0; i < 3; ++i) {
    vornix::core::Account account;
    account.id = "ACC-" + std::to_string(i);
    account.account_code = i == 0 ? "主账户-1" : account.id;
    account.paper_money = true;
    app.state.accounts.push_back(account);
  }
  app.state.current_account = app.state.accounts[0];
  vornix::core::AccountMetrics metrics;
  metrics.equity = 100000.25;
  metrics.open_pl = -12.5;
  metrics.day_closed_pl = 40.75;
  app.state.metrics = metrics;
  static const char* const kSymbols[] = {"AAPL", "MSFT", "中国平安", "NVDA", "トヨタ", "IBM"};
  for (int i = 0; i < 12; ++i) {
    vornix::core::Position p;
    p.symbol = kSymbols[i % 6];
    p.quantity = i - 6;
    p.cost = 1000.0 * i + 0.5;
    p.cost_basis = 950.0 * i;
    app.state.positions.push_back(p);
  }
  for (int i = 0; i < 300; ++i) {
    Order o;
    o.order_id = std::to_string(100000 + i);
    o.order_chain_id = "chain-" + std::to_string(i);
    o.instrument = kSymbols[i % 6];
    o.type = "LIMIT";
    o.side = i % 3 == 0 ? "SELL" : "BUY";
    o.status = i % 2 == 0 ? "FILLED" : "WORKING";
    o.quantity = 10 + i % 7;
    o.limit_price = 100.0 + (i % 50) * 0.25;
    o.transaction_time = fmt::format("2026-03-01T{:02}:{:02}:{:02}.000Z", 9 + i / 3600, i / 60 % 60, i % 60);
    app.session_orders.emplace(*o.order_chain_id, std::move(o));
  }
  app.config.hotkeys = vornix::core::default_hotkeys();
  app.active_symbol = "AAPL";
  app.state.quotes["AAPL"] = vornix::core::PriceQuote{"AAPL", 189.5, 189.52, 189.51, std::nullopt};
  return app;
}

// The frame the terminal shows now, as render draws it at its size.
void write_frame(const std::filesystem::path& dir, int number, term::Terminal& terminal, vornix::tui::App& app) {
  term::Buffer buf(terminal.width(), terminal.height());
  vornix::tui::render(app, buf.area(), buf);
  const auto path = dir / ("frame-" + std::to_string(number) + ".txt");
  const auto partial = dir / "frame.partial";
  {
    std::ofstream out(partial);
    for (const auto& line : buf.lines()) out << line << '\n';
  }
  std::filesystem::rename(partial, path);
}

void burst(term::Terminal& terminal, vornix::tui::ScreenFrames& frames, vornix::tui::App& app) {
  for (int i = 1; i <= 400; ++i) {
    vornix::core::PriceQuote& quote = app.state.quotes["AAPL"];
    quote.bid = 189.0 + (i * 37 % 100) * 0.01;
    quote.ask = *quote.bid + 0.02 * (1 + i % 3);
    if (i % 5 != 0) quote.last = *quote.bid + 0.01;
    if (i % 37 == 0) {
      app.status = fmt::format("Order {} 已成交 — filled", i);
      app.orders_focused = !app.orders_focused;
      app.positions_table.selected = static_cast<std::size_t>(i % 12);
      app.orders_table.selected = static_cast<std::size_t>(i % 40);
      if (!frames.draw_whole(terminal, app)) return;
    } else if (!frames.draw_quotes(terminal, app)) {  // as the loop draws a turn of quotes alone
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornix_screen_burst DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  auto opened = term::Terminal::open();
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  term::Terminal& terminal = **opened;
  vornix::tui::App app = session();
  vornix::tui::ScreenFrames screen_frames;
  int frames = 0;
  if (!screen_frames.draw_whole(terminal, app)) return 1;
  write_frame(dir, ++frames, terminal, app);
  for (;;) {
    const auto event = terminal.read_event(-1);
    if (!event) return 1;
    if (!*event) continue;
    if (std::holds_alternative<term::Resize>(**event) && !screen_frames.draw_whole(terminal, app)) return 1;
    const auto* key = std::get_if<term::KeyEvent>(&**event);
    if (key == nullptr || key->code != term::KeyCode::Char) continue;
    if (key->ch == U'q') break;
    if (key->ch == U'b') {
      burst(terminal, screen_frames, app);
      write_frame(dir, ++frames, terminal, app);
    }
  }
  return terminal.restore() ? 0 : 1;
}
