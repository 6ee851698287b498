// One full frame of the terminal screen, 200 x 60, with 10,000 orders in the
// accumulated order map: half of them finished opening or closing fills so
// that the realised P&L has matching to do.
//
//   BM_RenderFullFrame: a frame of a turn whose events left the order map as
//     it was (a quote, a key): the display order and P&L come from the map's
//     cache. Goal: under 0.5 ms.
//   BM_RenderFullFrameNewOrderList: a frame right after the order map
//     changed, the display order and P&L rebuilt for it.
//   BM_OrdersView: the rebuild alone (sort and match of 10,000 orders).
//   BM_WriteOnePrice: the bytes the terminal gets when one price in the
//     symbol bar changes (the bid, 189.50 to 189.75, right after a whole
//     frame), as xterm-256color's terminfo has them (counter bytes; a
//     terminal with synchronized updates gets 16 bytes more), and the time
//     to compare two such frames and make the bytes. Goal: under 40 bytes.
//   BM_WriteFullFrame: the bytes of the whole frame drawn on a cleared
//     screen over the bytes of its cells' own text (counter bytes_ratio),
//     and the time to make them. Goal: under 1.5.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <term/buffer.hpp>
#include <term/frame_writer.hpp>
#include <term/terminal_strings.hpp>

#include "app/app.hpp"
#include "screen/orders_view.hpp"
#include "screen/render.hpp"

namespace {

using vornix::core::Order;
using vornix::core::OrderLeg;

Order make_order(int i) {
  static const char* const kSymbols[] = {"AAPL", "MSFT", "TSLA", "NVDA", "AMZN", "META", "GOOG", "IBM"};
  Order o;
  o.order_id = std::to_string(100000 + i);
  o.order_chain_id = "chain-" + std::to_string(i);
  o.instrument = kSymbols[i % 8];
  o.type = "LIMIT";
  o.quantity = 10 + i % 7;
  o.limit_price = 100.0 + (i % 50) * 0.25;
  char time[40];
  std::snprintf(time, sizeof time, "2024-03-01T%02d:%02d:%02d.%03dZ", 9 + i / 3600 % 8, i / 60 % 60, i % 60,
                i % 1000);
  o.transaction_time = time;
  const bool closing = i % 4 == 1;
  const bool filled = i % 2 == 0 || closing;
  o.side = closing ? "SELL" : "BUY";
  o.status = filled ? "FILLED" : "WORKING";
  if (filled) {
    o.average_price = 100.0 + (i % 40) * 0.5;
    o.filled_quantity = closing ? 5.0 : 10.0;
    OrderLeg leg;
    leg.position_effect = closing ? "CLOSING" : "OPENING";
    o.legs = std::vector<OrderLeg>{leg};
  }
  return o;
}

vornix::tui::App full_app() {
  vornix::tui::App app;
  for (int i = 0; i < 10000; ++i) {
    Order o = make_order(i);
    app.session_orders.emplace(*o.order_chain_id, std::move(o));
  }
  for (int i = 0; i < 3; ++i) {
    vornix::core::Account account;
    account.id = "ACC" + std::to_string(i);
    account.paper_money = true;
    app.state.accounts.push_back(account);
  }
  app.state.current_account = app.state.accounts[0];
  vornix::core::AccountMetrics metrics;
  metrics.equity = 100000;
  metrics.open_pl = -12.5;
  app.state.metrics = metrics;
  for (int i = 0; i < 20; ++i) {
    vornix::core::Position p;
    p.symbol = "SYM" + std::to_string(i);
    p.quantity = i - 10;
    p.cost = 1000.0 * i;
    app.state.positions.push_back(p);
  }
  app.active_symbol = "AAPL";
  app.state.quotes["AAPL"] = vornix::core::PriceQuote{"AAPL", 189.5, 189.52, 189.51, std::nullopt};
  app.config.hotkeys = vornix::core::default_hotkeys();
  app.orders_focused = true;
  app.orders_table.selected = 5000;
  return app;
}

void BM_RenderFullFrame(benchmark::State& state) {
  vornix::tui::App app = full_app();
  term::Buffer buf(200, 60);
  for (auto _ : state) {
    vornix::tui::render(app, buf.area(), buf);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_RenderFullFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFullFrameNewOrderList(benchmark::State& state) {
  vornix::tui::App app = full_app();
  term::Buffer buf(200, 60);
  for (auto _ : state) {
    // A write access: the map counts as changed.
    benchmark::DoNotOptimize(app.session_orders.begin());
    vornix::tui::render(app, buf.area(), buf);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_RenderFullFrameNewOrderList)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The parts of a frame that grow with the order map: display order and P&L.
void BM_OrdersView(benchmark::State& state) {
  vornix::tui::App app = full_app();
  for (auto _ : state) benchmark::DoNotOptimize(vornix::tui::orders_view(app.session_orders.map()));
}
BENCHMARK(BM_OrdersView)->Unit(benchmark::kMillisecond);

// A frame without orders: what the widgets themselves cost.
void BM_RenderEmptyMap(benchmark::State& state) {
  vornix::tui::App app = full_app();
  app.session_orders.clear();
  term::Buffer buf(200, 60);
  for (auto _ : state) {
    vornix::tui::render(app, buf.area(), buf);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_RenderEmptyMap)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What a new order list costs the loop besides drawing: merged into the
// session's order map, here 10,000 orders (a turn without one skips this).
void BM_SyncSessionOrders(benchmark::State& state) {
  vornix::tui::App app = full_app();
  std::vector<Order> list;
  for (int i = 0; i < 10000; ++i) list.push_back(make_order(i));
  for (auto _ : state) {
    // The merge takes the state's list over: each turn brings a fresh one.
    state.PauseTiming();
    app.state.orders = list;
    state.ResumeTiming();
    app.sync_session_orders();
    benchmark::DoNotOptimize(app.session_orders);
  }
}
BENCHMARK(BM_SyncSessionOrders)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// xterm-256color's sequences, as the terminal of most users has them.
std::optional<term::FrameWriter> xterm_writer(benchmark::State& state) {
  auto strings = term::TerminalStrings::load("xterm-256color");
  if (!strings) {
    state.SkipWithError(strings.error().message.c_str());
    return std::nullopt;
  }
  return term::FrameWriter(std::move(*strings));
}

void BM_WriteOnePrice(benchmark::State& state) {
  vornix::tui::App app = full_app();
  auto writer = xterm_writer(state);
  if (!writer) return;
  term::Buffer before(200, 60);
  term::Buffer after(200, 60);
  vornix::tui::render(app, before.area(), before);
  app.state.quotes["AAPL"].bid = 189.75;
  vornix::tui::render(app, after.area(), after);
  // The bytes, once, right after a whole frame.
  std::string bytes;
  writer->redraw(before, bytes);
  bytes.clear();
  writer->update(before, after, bytes);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  // The time, the price going back and forth.
  bool forth = false;
  for (auto _ : state) {
    bytes.clear();
    forth = !forth;
    writer->update(forth ? after : before, forth ? before : after, bytes);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteOnePrice)->Unit(benchmark::kMicrosecond);

void BM_WriteFullFrame(benchmark::State& state) {
  vornix::tui::App app = full_app();
  auto writer = xterm_writer(state);
  if (!writer) return;
  term::Buffer frame(200, 60);
  vornix::tui::render(app, frame.area(), frame);
  std::size_t text_bytes = 0;
  for (int y = 0; y < frame.height(); ++y) text_bytes += frame.line_text(y).size();
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    writer->redraw(frame, bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.counters["bytes_ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(text_bytes);
}
BENCHMARK(BM_WriteFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
