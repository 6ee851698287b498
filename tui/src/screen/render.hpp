#pragma once
// The screen: one whole frame drawn from the application record.
//
// From top to bottom: the title bar (1 line), the account box (4), the
// symbol bar (1), the tables (at least 6: positions 40 %, with the
// watchlist beside them, orders 60 %) and the status line (1); then at most
// one popup, chosen by the mode. Drawing changes nothing in App but the
// tables' scroll offsets and the rows each showed (their pages).

#include <optional>

#include <term/buffer.hpp>
#include <term/rect.hpp>
#include <term/table.hpp>

#include "app/app.hpp"
#include "screen/quote_key.hpp"
#include "screen/table_drawing.hpp"

namespace vornix::tui {

// Clears `area` and draws the whole frame into it.
void render(App& app, term::Rect area, term::Buffer& buf);

// The tables that read quotes, as a frame of quotes alone drew them.
struct QuoteTables {
  QuoteKey key{};
  TableDrawing positions{};
  std::optional<TableDrawing> watchlist{};  // when it has a place
};

// A frame whose only news is quotes differs from the last one only where
// the quotes are read: the symbol bar, the positions and the watchlist. The
// tables are drawn again only when they differ from `drawn`, those the
// terminal shows (when known): first their keys are compared, then, when
// the keys differ, their drawings. Otherwise the symbol bar alone is drawn.
struct QuoteFrame {
  term::Rect part;  // whole rows: the symbol bar's, or down through the tables
  term::Rect symbol_bar;
  bool draw_tables = true;
  // What the terminal shows of the tables once the frame is drawn, when it
  // is not `drawn` as it was.
  std::optional<QuoteTables> tables{};
};

// The frame of quotes for the screen `area`; nothing when the whole frame
// must be drawn (a popup is open: it may cover the bar, and the order form
// reads its own symbol's quote). render_quote_frame draws its part and
// nothing else.
std::optional<QuoteFrame> quote_frame(const App& app, term::Rect area, const std::optional<QuoteTables>& drawn);
void render_quote_frame(const App& app, const QuoteFrame& frame, term::Buffer& buf);

// The watchlist has a place on the screen: it has symbols, or one is being
// typed in.
bool watchlist_shown(const App& app);

// The regions, each drawn into the rectangle it is given.
void render_title_bar(const App& app, term::Rect area, term::Buffer& buf);
void render_account_box(const App& app, term::Rect area, term::Buffer& buf);
void render_symbol_bar(const App& app, term::Rect area, term::Buffer& buf);
void render_positions_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf);
void render_orders_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf);
void render_watchlist_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf);
// The tables that read quotes as values, to be drawn in `area`.
TableDrawing positions_drawing(const App& app, const term::TableState& state, term::Rect area);
TableDrawing watchlist_drawing(const App& app, const term::TableState& state, term::Rect area);
void render_status_line(const App& app, term::Rect area, term::Buffer& buf);

// The popups, each placed with popup_rect in the whole terminal area
// `screen`, which it clears before drawing its box.
void render_order_entry(const App& app, term::Rect screen, term::Buffer& buf);
void render_account_switcher(const App& app, term::Rect screen, term::Buffer& buf);
void render_config_editor(const App& app, term::Rect screen, term::Buffer& buf);
// The message log, newest at the bottom; it keeps its scroll position
// within the lines there are.
void render_message_log(App& app, term::Rect screen, term::Buffer& buf);

// A width x height rectangle centred in `area`: each side clamped to the
// area's, the free space halved (rounding down) before it.
term::Rect popup_rect(int width, int height, term::Rect area);

}  // namespace vornix::tui
