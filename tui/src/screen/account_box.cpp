// The account box: the current account's money figures.

#include <term/block.hpp>
#include <term/paragraph.hpp>

#include "screen/format.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

// Keeps the text of fmt_colored and drops its color, so these figures look the same whatever their
// sign.
term::Span strong(std::optional<double> value) { return {fmt_colored(value).text, styles::kStrongValue}; }

term::Span profit(std::optional<double> value) {
  auto [text, color] = fmt_colored(value);
  return {std::move(text), styles::fg_bold(color)};
}

}  // namespace

void render_account_box(const App& app, term::Rect area, term::Buffer& buf) {
  const core::AccountMetrics none{};
  // `none` lives in this function because m may refer to it until the last figure is formatted.
  const core::AccountMetrics& m = app.state.metrics ? *app.state.metrics : none;
  const term::Line first(std::vector<term::Span>{
      {"  Equity ", styles::kLabel},
      strong(m.equity),
      {"     BP ", styles::kLabel},
      strong(m.stock_buying_power),
      {"     Open P&L ", styles::kLabel},
      profit(m.open_pl),
  });
  const term::Line second(std::vector<term::Span>{
      {"  Day RPL ", styles::kLabel},
      profit(m.day_closed_pl),
      {"     Margin ", styles::kLabel},
      strong(m.initial_margin),
  });
  std::vector<term::Line> lines{first, second};
  if (data_stale(app)) {
    // Figures of a session that no longer streams: dim, and said so.
    for (term::Line& line : lines) {
      // Overwrites every span, so the green or red of a P&L figure goes grey along with the labels
      // and no old number looks current.
      for (term::Span& span : line.spans) span.style = styles::kHint;
    }
    // Added after the loop, or the loop would dim it too. Index 1 is there because `lines` is
    // built from exactly two lines.
    lines[1].spans.emplace_back("     stale", styles::fg(term::Color::Yellow));
  }
  term::Paragraph{
      .lines = std::move(lines),
      .block = term::Block{.borders = term::Borders::All, .border_style = styles::kUnfocusedBorder},
  }
      .render(area, buf);
}

}  // namespace vornix::tui
