// The order entry popup, drawn from the order entry form. Its title names
// the side and the symbol ("Buy AAPL"), every toggle shows its choice in
// words ("[BUY] sell"), and the summary line shows the order exactly as
// Enter sends it: the screen reads the same without colour.

#include <term/layout.hpp>
#include <term/paragraph.hpp>

#include "forms/order_entry_ticket.hpp"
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
    append_quote(spans, quote->second, styles::kLabel);
  } else {
    spans.emplace_back("  no quote yet", styles::kLabel);
  }
  return term::Line(std::move(spans));
}

// A field: its text padded to `width`, or, with the focus, the text and the
// "▌" cursor; a value the form filled in shows selected under the focus.
std::vector<term::Span> field(const std::string& text, bool focused, bool filled, std::size_t width) {
  if (!focused) return {{pad_right(text, width), styles::kValue}};
  // The cursor follows the last character that shows, not typed spaces.
  const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
  if (filled && !shown.empty()) return {{shown, styles::kSelectedFieldText}, {"▌", styles::kFocusedField}};
  return {{shown + "▌", styles::kFocusedField}};
}

term::Line fields_line(const OrderEntry& form) {
  std::vector<term::Span> spans{{"  Symbol ", styles::kLabel}};
  const auto add = [&spans](std::vector<term::Span> more) {
    for (auto& span : more) spans.push_back(std::move(span));
  };
  add(field(form.symbol, form.focus == OrderEntry::Symbol, form.symbol_filled, 12));
  spans.emplace_back("   Qty ", styles::kLabel);
  add(field(form.qty, form.focus == OrderEntry::Qty, false, 8));
  spans.emplace_back("   Price ", styles::kLabel);
  // A market order has no price: none is shown, though a typed one is kept
  // for a switch back to LIMIT.
  add(field(form.is_market ? std::string() : form.price, form.focus == OrderEntry::Price,
            !form.price_typed && !form.is_market, 10));
  return term::Line(std::move(spans));
}

// One option of a toggle pair. Chosen: in brackets and upper case, black on
// its colour and bold; not chosen: lower case, white while the pair has the
// focus, gray otherwise. "[BUY] sell" reads without colour.
term::Span option(std::string_view word, bool chosen, term::Color chosen_background, bool pair_focused) {
  if (chosen) return {choice_text(word, true), styles::badge(term::Color::Black, chosen_background)};
  return {choice_text(word, false), styles::fg(pair_focused ? term::Color::White : term::Color::Gray)};
}

term::Line toggles_line(const OrderEntry& form) {
  using term::Color;
  const bool side = form.focus == OrderEntry::Side;
  const bool type = form.focus == OrderEntry::Type;
  const bool tif = form.focus == OrderEntry::TimeInForce;
  return term::Line(std::vector<term::Span>{
      {"  Side ", styles::kLabel},
      option("BUY", !form.is_sell, Color::Green, side),
      option("SELL", form.is_sell, Color::Red, side),
      {"    Type ", styles::kLabel},
      option("LIMIT", !form.is_market, Color::Yellow, type),
      option("MARKET", form.is_market, Color::Yellow, type),
      {"    TIF ", styles::kLabel},
      option("DAY", !form.is_gtc, Color::Blue, tif),
      option("GTC", form.is_gtc, Color::Blue, tif),
      {"    "},
      {" SEND ", styles::badge(Color::Black, Color::Cyan)},
  });
}

term::Line summary_line(const App& app) {
  const FormSummary summary = form_summary(app);
  std::vector<term::Span> spans{{"  "}};
  if (!summary.order.empty()) spans.emplace_back(summary.order + "  ", styles::kStrongValue);
  if (!summary.note.empty()) spans.emplace_back(summary.note, styles::kLabel);
  return term::Line(std::move(spans));
}

term::Line message_line(const OrderEntry& form) {
  if (!form.message.empty()) return term::Line("  " + form.message, styles::kStrongValue);
  return term::Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", styles::kLabel);
}

// " Buy AAPL ", " Sell AAPL ", " Buy " before a symbol is typed.
term::Line title(const OrderEntry& form) {
  std::string text = form.is_sell ? " Sell " : " Buy ";
  if (const std::string symbol = form_symbol(form); !symbol.empty()) text += symbol + " ";
  return term::Line(text, styles::fg_bold(form.is_sell ? term::Color::Red : term::Color::Green));
}

}  // namespace

void render_order_entry(const App& app, term::Rect screen, term::Buffer& buf) {
  const int width = screen.width < 4 ? 0 : std::min(86, screen.width - 4);
  const term::Rect area = popup_rect(width, 8, screen);
  term::Clear{}.render(area, buf);
  const OrderEntry& form = app.order_entry;
  const term::Block block{.title = title(form)};
  block.render(area, buf);

  const std::vector<term::Constraint> six_lines(6, term::Constraint::length(1));
  const auto rows = term::Layout::vertical(six_lines).split(block.inner(area));
  term::render_line(quote_line(app), rows[0], buf);
  term::render_line(fields_line(form), rows[2], buf);
  term::render_line(toggles_line(form), rows[3], buf);
  term::render_line(summary_line(app), rows[4], buf);
  term::render_line(message_line(form), rows[5], buf);
}

}  // namespace vornix::tui
