// The title bar: broker, account, connection badge.

#include <fmt/format.h>

#include <term/paragraph.hpp>

#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

namespace {

std::string broker_text(const App& app) {
  if (app.connected()) return app.broker_name;
  return std::string(core::display_name(app.config.broker.broker_type));
}

std::string account_text(const App& app) {
  const auto& current = app.state.current_account;
  if (!current) return app.connected() ? "" : "  press c to connect";
  std::string text = ::fmt::format("  {}  {}", account_name(*current), account_kind(*current));
  if (app.state.accounts.size() >= 2) {
    text += ::fmt::format("  ({} accounts — a:switch)", app.state.accounts.size());
  }
  return text;
}

// A session whose event stream has ended is still held (its data stays on
// screen) but is no longer live, so it must not read as connected.
term::Span badge(const App& app) {
  using term::Color;
  if (app.connecting) return {" CONNECTING… ", styles::badge(Color::Black, Color::Yellow)};
  if (app.connected() && app.stream_closed) return {" STREAM CLOSED ", styles::badge(Color::Black, Color::Yellow)};
  if (app.connected()) return {" CONNECTED ", styles::badge(Color::Black, Color::Green)};
  return {" DISCONNECTED ", styles::badge(Color::White, Color::Red)};
}

}  // namespace

void render_title_bar(const App& app, term::Rect area, term::Buffer& buf) {
  std::vector<term::Span> spans{
      {::fmt::format(" {} ", broker_text(app)), styles::badge(term::Color::Black, term::Color::Cyan)},
  };
  if (app.demo) spans.push_back({" DEMO — nothing leaves this machine ", styles::badge(term::Color::Black, term::Color::Magenta)});
  spans.push_back({account_text(app), styles::kValue});
  spans.push_back({"  "});
  spans.push_back(badge(app));
  const term::Line line(std::move(spans));
  term::Paragraph{.lines = {line}}.render(area, buf);
}

}  // namespace vornix::tui
