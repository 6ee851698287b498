// The symbol bar: the active symbol, its quote and the hotkey labels.

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include <term/text.hpp>

#include "screen/hotkey_label.hpp"
#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The quantity cut toward zero; a value that is not a number counts as 0 and
// one beyond the 64-bit range as its nearest end, so no label can fail.
std::int64_t whole_quantity(std::optional<double> quantity) {
  const double q = std::trunc(quantity.value_or(1.0));
  if (std::isnan(q)) return 0;
  if (q >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (q <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

// The hotkeys' labels, built anew only when the bindings change: the bar is
// drawn again at every quote, the bindings almost never change.
const std::vector<std::string>& hotkey_labels(const std::vector<core::HotkeyBinding>& hotkeys) {
  static thread_local std::vector<core::HotkeyBinding> labelled;
  static thread_local std::vector<std::string> labels;
  if (labelled != hotkeys) {
    labels.clear();
    for (const core::HotkeyBinding& binding : hotkeys) labels.push_back(hotkey_label(binding));
    labelled = hotkeys;
  }
  return labels;
}

}  // namespace

std::string hotkey_label(const core::HotkeyBinding& binding) {
  std::string key = replace_all(binding.key, "Shift+", "S-");
  key = replace_all(std::move(key), "Alt+", "M-");
  key = replace_all(std::move(key), "Ctrl+", "C-");
  std::string label;
  if (binding.action == "limit_buy") {
    label = ::fmt::format("buy×{}", whole_quantity(binding.quantity));
  } else if (binding.action == "limit_sell") {
    label = ::fmt::format("sell×{}", whole_quantity(binding.quantity));
  } else if (binding.action == "close_half") {
    label = "½close";
  } else if (binding.action == "close_position") {
    label = "close";
  } else {
    label = binding.action;
  }
  return key + ":" + label;
}

void render_symbol_bar(const App& app, term::Rect area, term::Buffer& buf) {
  std::vector<term::Span> spans;
  // Drawn at every quote: room for the usual spans at once, not a growth
  // step for every few of them.
  spans.reserve(16 + 2 * app.config.hotkeys.size());
  if (!app.active_symbol) {
    spans.emplace_back("  navigate to a position or order — that symbol becomes active for hotkeys", styles::kHint);
  } else {
    spans.emplace_back("  ");
    spans.emplace_back(*app.active_symbol, styles::kStrongValue);
    spans.emplace_back("  ");
    const auto quote = app.state.quotes.find(*app.active_symbol);
    if (app.state.without_quote_line.contains(*app.active_symbol)) {
      // The broker's limit of quote lines is spent (the symbol bar's symbol
      // comes first, so only a limit of none leaves it without one).
      spans.emplace_back("no line", styles::fg(term::Color::Yellow));
      spans.emplace_back("  ");
    } else if (quote != app.state.quotes.end() && data_stale(app)) {
      // The last quote stays readable but must not pass for a live one.
      const std::size_t first = spans.size();
      append_quote(spans, quote->second, styles::kHint, app.book.quotes.find(*app.active_symbol));
      for (std::size_t i = first; i < spans.size(); ++i) spans[i].style = styles::kHint;
      spans.emplace_back("stale", styles::fg(term::Color::Yellow));
      spans.emplace_back("  ");
    } else if (quote != app.state.quotes.end()) {
      append_quote(spans, quote->second, styles::kHint, app.book.quotes.find(*app.active_symbol));
      // Delayed prices (no live market data subscription) must not pass for live ones.
      if (quote->second.delayed) {
        spans.emplace_back("delayed", styles::fg(term::Color::Yellow));
        spans.emplace_back("  ");
      }
    } else if (const auto refused = app.state.quote_refusals.find(*app.active_symbol);
               refused != app.state.quote_refusals.end()) {
      // Why there is none, as the broker said.
      spans.emplace_back(refused->second, styles::fg(term::Color::Yellow));
      spans.emplace_back("  ");
    } else {
      spans.emplace_back("no quote", styles::kHint);
      spans.emplace_back("  ");
    }
  }
  if (!app.config.hotkeys.empty()) {
    spans.emplace_back("│  ", styles::kHint);
    const std::vector<std::string>& labels = hotkey_labels(app.config.hotkeys);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) spans.emplace_back("  ", styles::kHint);
      spans.emplace_back(labels[i], styles::fg(term::Color::Cyan));
    }
  }
  // One line on the left of the bar, as a Paragraph would draw it, without
  // the Paragraph's copy of the line and its pass over the bar's cells.
  term::render_line(term::Line(std::move(spans)), area.intersection(buf.area()), buf);
}

}  // namespace vornix::tui
