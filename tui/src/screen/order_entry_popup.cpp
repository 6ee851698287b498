// The order entry popup, drawn from the order entry form. Its title names
// the side and the symbol ("Buy AAPL"), every toggle shows its choice in
// words ("[BUY] sell"), and the summary line shows the order exactly as
// Enter sends it: the screen reads the same without colour.

#include <utility>

#include <term/layout.hpp>
#include <term/paragraph.hpp>
#include <term/unicode.hpp>

#include "forms/order_entry_ticket.hpp"
#include "keys/modify.hpp"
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
  add(field(form.qty, form.focus == OrderEntry::Qty, form.qty_filled, 8));
  spans.emplace_back("   Price ", styles::kLabel);
  // A market order has no price: none is shown, though a typed one is kept
  // for a switch back to LIMIT.
  add(field(form.is_market ? std::string() : form.price, form.focus == OrderEntry::Price,
            !form.price_typed && !form.is_market, 10));
  // A stop order's trigger: the one price of a stop, the second of a stop limit.
  if (form.is_stop) {
    spans.emplace_back("   Stop ", styles::kLabel);
    add(field(form.stop, form.focus == OrderEntry::Stop, form.stop_filled, 10));
  }
  return term::Line(std::move(spans));
}

// One option of a toggle pair. Chosen: in brackets and upper case, black on
// its colour and bold; not chosen: lower case, white while the pair has the
// focus, gray otherwise. "[BUY] sell" reads without colour.
term::Span option(std::string_view word, bool chosen, term::Color chosen_background, bool pair_focused) {
  if (chosen) return {choice_text(word, true), styles::badge(term::Color::Black, chosen_background)};
  return {choice_text(word, false), styles::fg(pair_focused ? term::Color::White : term::Color::Gray)};
}

// On IBKR sessions the type offers STOP and STOP LIMIT too, and the groups
// stand closer to leave them room.
term::Line toggles_line(const App& app) {
  using term::Color;
  const OrderEntry& form = app.order_entry;
  const bool side = form.focus == OrderEntry::Side;
  const bool type = form.focus == OrderEntry::Type;
  const bool tif = form.focus == OrderEntry::TimeInForce;
  const bool stops = app.broker_name == "ibkr";
  const std::string gap = stops ? "  " : "    ";
  std::vector<term::Span> spans{
      {"  Side ", styles::kLabel},
      option("BUY", !form.is_sell, Color::Green, side),
      option("SELL", form.is_sell, Color::Red, side),
      {gap + "Type ", styles::kLabel},
      option("LIMIT", !form.is_market && !form.is_stop, Color::Yellow, type),
      option("MARKET", form.is_market && !form.is_stop, Color::Yellow, type),
  };
  if (stops) {
    spans.push_back(option("STOP", form.is_market && form.is_stop, Color::Yellow, type));
    spans.push_back(option("STOP LIMIT", !form.is_market && form.is_stop, Color::Yellow, type));
  }
  spans.push_back({gap + "TIF ", styles::kLabel});
  spans.push_back(option("DAY", !form.is_gtc, Color::Blue, tif));
  spans.push_back(option("GTC", form.is_gtc, Color::Blue, tif));
  spans.push_back({gap});
  spans.push_back({" SEND ", styles::badge(Color::Black, Color::Cyan)});
  return term::Line(std::move(spans));
}

term::Line summary_line(const App& app) {
  const FormSummary summary = form_summary(app);
  std::vector<term::Span> spans{{"  "}};
  if (!summary.order.empty()) spans.emplace_back(summary.order + "  ", styles::kStrongValue);
  if (!summary.note.empty()) spans.emplace_back(summary.note, styles::kLabel);
  return term::Line(std::move(spans));
}

// The message on two lines, broken at the last space that lets the first
// line fit `width` columns, so that a question and its answer read to the
// end; the keys' hint when there is no message (for a replace, what Enter
// will do).
std::pair<term::Line, term::Line> message_lines(const App& app, int width) {
  const OrderEntry& form = app.order_entry;
  if (form.message.empty() && form.modifying && !modifies_in_place(app)) {
    // DXtrade has no change request: what Enter will do, before it is pressed.
    return {term::Line("  Replace: cancel " + *form.modifying + ", then place the new order   Enter:send   Esc:back",
                       styles::kLabel),
            term::Line("")};
  }
  if (form.message.empty()) {
    return {term::Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", styles::kLabel), term::Line("")};
  }
  const std::string text = "  " + form.message;
  std::size_t cut = std::string::npos;
  int used = 0;
  for (std::size_t at = 0; at < text.size();) {
    const term::Utf8Step step = term::decode_utf8(std::string_view(text).substr(at));
    used += term::char_width(step.code_point);
    if (used > width) break;
    if (step.code_point == U' ') cut = at;
    at += step.length;
    if (at == text.size()) cut = at;
  }
  if (cut == std::string::npos || cut == text.size()) return {term::Line(text, styles::kStrongValue), term::Line("")};
  return {term::Line(text.substr(0, cut), styles::kStrongValue),
          term::Line("  " + text.substr(cut + 1), styles::kStrongValue)};
}

// " Buy AAPL ", " Sell AAPL ", " Buy " before a symbol is typed, " Modify
// order 1002 " while the form changes a working order.
term::Line title(const OrderEntry& form) {
  std::string text = form.is_sell ? " Sell " : " Buy ";
  if (form.modifying) {
    text = " Modify order " + *form.modifying + " ";
  } else if (const std::string symbol = form_symbol(form); !symbol.empty()) {
    text += symbol + " ";
  }
  return term::Line(text, styles::fg_bold(form.is_sell ? term::Color::Red : term::Color::Green));
}

}  // namespace

void render_order_entry(const App& app, term::Rect screen, term::Buffer& buf) {
  const int width = screen.width < 4 ? 0 : std::min(86, screen.width - 4);
  const term::Rect area = popup_rect(width, 9, screen);
  term::Clear{}.render(area, buf);
  const OrderEntry& form = app.order_entry;
  const term::Block block{.title = title(form)};
  block.render(area, buf);

  const std::vector<term::Constraint> seven_lines(7, term::Constraint::length(1));
  const auto rows = term::Layout::vertical(seven_lines).split(block.inner(area));
  term::render_line(quote_line(app), rows[0], buf);
  term::render_line(fields_line(form), rows[2], buf);
  term::render_line(toggles_line(app), rows[3], buf);
  term::render_line(summary_line(app), rows[4], buf);
  const auto [message, message_rest] = message_lines(app, rows[5].width);
  term::render_line(message, rows[5], buf);
  term::render_line(message_rest, rows[6], buf);
}

}  // namespace vornix::tui
