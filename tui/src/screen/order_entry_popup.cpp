// The " Order Entry " popup, drawn from the order entry form.

#include <term/layout.hpp>
#include <term/paragraph.hpp>

#include "screen/format.hpp"
#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

namespace {

term::Line quote_line(const App& app) {
  const OrderEntry& form = app.order_entry;
  if (form.symbol.empty()) return term::Line("  type a symbol, then Tab to Qty", styles::kLabel);
  std::vector<term::Span> spans{{"  "}, {form.symbol, styles::kStrongValue}, {"  "}};
  const auto quote = app.state.quotes.find(form.symbol);
  if (quote != app.state.quotes.end()) {
    append_quote(spans, quote->second, styles::kLabel, app.book.quotes.find(form.symbol));
  } else {
    spans.emplace_back("  no quote yet", styles::kLabel);
  }
  return term::Line(std::move(spans));
}

term::Span field(const std::string& text, bool focused, std::size_t width) {
  if (focused) {
    // The cursor follows the last character that shows, not typed spaces.
    return {text.substr(0, text.find_last_not_of(' ') + 1) + "▌", styles::kFocusedField};
  }
  return {pad_right(text, width), styles::kValue};
}

term::Line fields_line(const OrderEntry& form) {
  return term::Line(std::vector<term::Span>{
      {"  Symbol ", styles::kLabel},
      field(form.symbol, form.focus == OrderEntry::Symbol, 12),
      {"   Qty ", styles::kLabel},
      field(form.qty, form.focus == OrderEntry::Qty, 8),
      {"   Price ", styles::kLabel},
      // A market order has no price: none is shown, though a typed one is
      // kept for a switch back to LIMIT.
      field(form.is_market ? std::string() : form.price, form.focus == OrderEntry::Price, 10),
  });
}

// One option of a toggle pair: chosen, black on its colour and bold; not
// chosen, white while the pair has the focus, gray otherwise.
term::Span option(const char* text, bool chosen, term::Color chosen_background, bool pair_focused) {
  if (chosen) return {text, styles::badge(term::Color::Black, chosen_background)};
  return {text, styles::fg(pair_focused ? term::Color::White : term::Color::Gray)};
}

term::Line toggles_line(const OrderEntry& form) {
  using term::Color;
  const bool side = form.focus == OrderEntry::Side;
  const bool type = form.focus == OrderEntry::Type;
  const bool tif = form.focus == OrderEntry::TimeInForce;
  return term::Line(std::vector<term::Span>{
      {"  Side ", styles::kLabel},
      option(" BUY ", !form.is_sell, Color::Green, side),
      {"|", styles::kLabel},
      option(" SELL ", form.is_sell, Color::Red, side),
      {"    Type ", styles::kLabel},
      option(" LIMIT ", !form.is_market, Color::Yellow, type),
      {"|", styles::kLabel},
      option(" MARKET ", form.is_market, Color::Yellow, type),
      {"    TIF ", styles::kLabel},
      option(" DAY ", !form.is_gtc, Color::Blue, tif),
      {"|", styles::kLabel},
      option(" GTC ", form.is_gtc, Color::Blue, tif),
      {"    "},
      {" SEND ", styles::badge(Color::Black, Color::Cyan)},
  });
}

term::Line message_line(const OrderEntry& form) {
  if (!form.message.empty()) return term::Line("  " + form.message, styles::kStrongValue);
  return term::Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", styles::kLabel);
}

}  // namespace

void render_order_entry(const App& app, term::Rect screen, term::Buffer& buf) {
  const int width = screen.width < 4 ? 0 : std::min(86, screen.width - 4);
  const term::Rect area = popup_rect(width, 8, screen);
  term::Clear{}.render(area, buf);
  const term::Block block{.title = term::Line(" Order Entry ")};
  block.render(area, buf);

  const std::vector<term::Constraint> six_lines(6, term::Constraint::length(1));
  const auto rows = term::Layout::vertical(six_lines).split(block.inner(area));
  const OrderEntry& form = app.order_entry;
  term::render_line(quote_line(app), rows[0], buf);
  term::render_line(fields_line(form), rows[2], buf);
  term::render_line(toggles_line(form), rows[3], buf);
  term::render_line(message_line(form), rows[4], buf);
}

}  // namespace vornix::tui
