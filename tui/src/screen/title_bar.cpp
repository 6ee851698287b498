// The title bar: broker, account, connection badge, and the journal's badge
// while it writes no rows.

#include <fmt/format.h>

#include <term/paragraph.hpp>
#include <term/unicode.hpp>

#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

// The broker, and which of its sessions this is (the IBKR client id).
std::string broker_text(const App& app) {
  if (!app.connected() && !app.reconnecting) return std::string(core::display_name(app.config.broker.broker_type));
  return app.session_label.empty() ? app.broker_name : app.broker_name + " · " + app.session_label;
}

// The account, its kind badge and, when there are several accounts, the
// switch hint (the first thing to go when the bar is too narrow).
struct AccountRuns {
  std::vector<term::Span> spans;
  std::string hint;
};

AccountRuns account_runs(const App& app) {
  const auto& current = app.state.current_account;
  if (!current) return {{{app.connected() ? "" : "  press c to connect", styles::kValue}}, ""};
  AccountRuns runs{{{"  " + account_name(*current) + "  ", styles::kValue}, account_kind_badge(*current)}, ""};
  if (app.state.accounts.size() >= 2) {
    runs.hint = ::fmt::format("  ({} accounts — a:switch)", app.state.accounts.size());
  }
  return runs;
}

// A session whose event stream has ended is still held (its data stays on
// screen) but is no longer live, so it must not read as connected.
term::Span badge(const App& app) {
  using term::Color;
  if (app.reconnecting) {
    return {" " + reconnect_badge(*app.reconnecting, app.connecting, ReconnectClock::now(), lost_call_out(app)) + " ",
            styles::badge(Color::Black, Color::Yellow)};
  }
  if (app.connecting) return {" CONNECTING… ", styles::badge(Color::Black, Color::Yellow)};
  if (app.connected() && app.stream_closed) return {" STREAM CLOSED ", styles::badge(Color::Black, Color::Yellow)};
  if (app.connected() && app.state.broker_link_down) {
    return {" TWS: NO SERVER CONNECTION ", styles::badge(Color::Black, Color::Yellow)};
  }
  if (app.connected()) return {" CONNECTED ", styles::badge(Color::Black, Color::Green)};
  return {" DISCONNECTED ", styles::badge(Color::White, Color::Red)};
}

int width_of(const std::vector<term::Span>& spans) {
  int width = 0;
  for (const auto& span : spans) width += term::text_width(span.content);
  return width;
}

}  // namespace

// Too narrow for everything: the accounts hint goes first, then the demo
// badge shortens; the account, its kind and the badges stay.
void render_title_bar(const App& app, term::Rect area, term::Buffer& buf) {
  const term::Style demo_look = styles::badge(term::Color::Black, term::Color::Magenta);
  AccountRuns account = account_runs(app);
  for (int attempt = 0;; ++attempt) {
    std::vector<term::Span> spans{
        {::fmt::format(" {} ", broker_text(app)), styles::badge(term::Color::Black, term::Color::Cyan)},
    };
    if (app.demo) {
      spans.push_back({attempt < 2 ? " DEMO — nothing leaves this machine " : " DEMO ", demo_look});
    }
    spans.insert(spans.end(), account.spans.begin(), account.spans.end());
    if (attempt < 1 && !account.hint.empty()) spans.push_back({account.hint, styles::kValue});
    spans.push_back({"  "});
    spans.push_back(badge(app));
    // Rows are not reaching the journal: as plain as the connection itself.
    if (app.journal_off) {
      spans.push_back({" "});
      spans.push_back({" JOURNAL OFF ", styles::badge(term::Color::White, term::Color::Red)});
    }
    if (attempt >= 2 || width_of(spans) <= area.width) {
      term::Paragraph{.lines = {term::Line(std::move(spans))}}.render(area, buf);
      return;
    }
  }
}

}  // namespace vornix::tui
