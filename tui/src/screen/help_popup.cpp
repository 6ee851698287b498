/*
 * Builds the help as a list of styled lines and draws the part that the scroll position shows.
 * help_lines puts the text together from the app's mode and configuration, with add_wrapped
 * breaking long texts and key_cell aligning the keys. render_help asks for those lines at the
 * popup's inner width, sizes the box to their number and then cuts off what is scrolled away. The
 * width has to be settled first, because the wrapping decides how many lines there are.
 */
#include "screen/help_popup.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <term/block.hpp>
#include <term/paragraph.hpp>
#include <term/unicode.hpp>

#include "keys/builtin_keys.hpp"
#include "keys/hotkey_check.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::tui {

namespace {

constexpr int kKeyColumn = 12;  // "  " + the key, padded
// On wider screens the popup stops growing here, which keeps the wrapped lines readable.
constexpr int kMostWidth = 96;

const term::Style kHeading = styles::fg_bold(term::Color::Cyan);
const term::Style kWarning = styles::fg(term::Color::Yellow);
const term::Style kProblem = styles::fg(term::Color::Red);

// `text` cut at spaces into lines of at most `width` columns: the first
// after `first`, the others after `next` (both of spaces); a word longer
// than a line stands alone and is cut by the box.
void add_wrapped(std::vector<term::Line>& lines, std::string_view first, std::string_view next,
                 std::string_view text, int width, term::Style style) {
  std::string line(first);
  bool line_has_word = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // find gives npos for the last word, and min turns that into the end of the text. `at` then
    // lands one past the end, which stops the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Spaces in a row give empty words; skipping them leaves a single space between words.
    if (word.empty()) continue;
    // The 1 is the space before the word. At a width of 10, "alpha beta" after two spaces breaks:
    // 7 + 1 + 4 is 12. A line without a word yet takes any word, so an overlong one never leaves a
    // line of bare indent before it.
    if (line_has_word && term::text_width(line) + 1 + term::text_width(word) > width) {
      lines.emplace_back(line, style);
      line = std::string(next);
      line_has_word = false;
    }
    if (line_has_word) line += ' ';
    line += word;
    line_has_word = true;
  }
  // Runs for empty text as well, so a key without a description still gets its line.
  lines.emplace_back(line, style);
}

// "  Shift+!     " — the key in its column, or followed by one space when longer.
std::string key_cell(std::string_view keys) {
  std::string cell = "  " + std::string(keys);
  const int width = term::text_width(cell);
  // "Shift+!" fills 9 columns with its indent and gets 3 spaces. A key that reaches past the
  // column gets 1, and max keeps the count from going negative before the cast to an unsigned
  // size.
  cell.append(static_cast<std::size_t>(std::max(1, kKeyColumn - width)), ' ');
  return cell;
}

std::string offset_text(const std::optional<double>& offset) {
  if (!offset || *offset == 0) return "";
  // The sign is written as the operator and the number without it: -0.05 reads " - 0.05". No
  // offset and an offset of zero both add nothing.
  return *offset > 0 ? fmt::format(" + {}", *offset) : fmt::format(" - {}", -*offset);
}

std::string hotkey_action(const core::HotkeyBinding& binding) {
  // A binding without a quantity counts as 1. Fractions are shown as configured, so 2.5 stays 2.5.
  const std::string quantity = fmt::format("{}", binding.quantity.value_or(1.0));
  if (binding.action == "limit_buy") {
    return "limit_buy: buy " + quantity + " at the ask" + offset_text(binding.price_offset);
  }
  if (binding.action == "limit_sell") {
    return "limit_sell: sell " + quantity + " at the bid" + offset_text(binding.price_offset);
  }
  if (binding.action == "close_half") return "close_half: close half of the position";
  if (binding.action == "close_position") return "close_position: close the position";
  if (binding.action == "cancel_all") return "cancel_all: cancel every working order of the account (asks first)";
  if (binding.action == "flatten") return "flatten: cancel every working order, then close every position (asks first)";
  // An action not named above is shown as its own text. It comes from the configuration, unlike
  // the fixed strings before it, and so goes through core::printable first.
  return core::printable(binding.action);
}

// The rules of a screen's keys that no single key's line says.
std::vector<std::string> mode_rules(const App& app) {
  // Shared by the two modes from which orders are sent, so the wording can't differ between them.
  const std::string questions =
      "An order far through the market, or just like one sent a moment ago, asks first: the same key again "
      "within 5 s sends it, any other key cancels it.";
  switch (app.mode) {
    case Mode::Normal:
      return {"With Ctrl or Alt held b, s, e, x, a, c and d do nothing; the other letters act as without.",
              fmt::format("A trading key (x, a hotkey, the order form's Enter) fires once per press: the same key "
                          "again within {} ms is the key held down, and is ignored.",
                          app.config.tui.hotkey_repeat_ms),
              questions};
    case Mode::OrderEntry:
      return {"A value the form filled in (symbol, price) is replaced by the first character typed; Backspace "
              "empties it. An emptied price stays empty until you type one or leave the symbol field with a new "
              "symbol.",
              "A character a field cannot take is refused, and Enter sends nothing until that field is corrected.",
              "Enter sends the order on the summary line, once however long it is held. " + questions};
    default: return {};
  }
}

}  // namespace

std::vector<term::Line> help_lines(const App& app, int width) {
  std::vector<term::Line> lines;
  // Warnings come first, so they are in view when the popup opens unscrolled.
  if (!app.config_warnings.empty()) {
    lines.emplace_back(app.config_warnings.size() == 1 ? "Configuration warning" : "Configuration warnings",
                       styles::fg_bold(term::Color::Yellow));
    for (const auto& warning : app.config_warnings) add_wrapped(lines, "  ", "    ", warning, width, kWarning);
    lines.emplace_back("");
  }

  lines.emplace_back("Keys — " + std::string(mode_title(app.mode)), kHeading);
  for (const KeyHelp& entry : mode_keys(app.mode)) {
    const std::string cell = key_cell(entry.keys);
    // Further lines are indented by the cell's real width, not by kKeyColumn, so the text stays
    // aligned even when a long key pushes it to the right.
    add_wrapped(lines, cell, std::string(static_cast<std::size_t>(term::text_width(cell)), ' '), entry.what, width,
                styles::kValue);
  }
  // The loop's own key (run_tui.cpp), in every mode.
  lines.emplace_back(key_cell("Ctrl+L") + "redraw the whole screen", styles::kValue);
  for (const std::string& rule : mode_rules(app)) add_wrapped(lines, "  ", "  ", rule, width, styles::kHint);

  lines.emplace_back("");
  lines.emplace_back("Hotkeys — on the active symbol, while connected", kHeading);
  if (app.config.hotkeys.empty()) lines.emplace_back("  none configured", styles::kHint);
  // Read by index below: problems[i] holds the reasons for hotkey i, and an empty list means that
  // the binding is fine. The two lists must keep the same order and length.
  const auto problems = hotkey_problems(app.config.hotkeys, app.config.account);
  for (std::size_t i = 0; i < app.config.hotkeys.size(); ++i) {
    const core::HotkeyBinding& binding = app.config.hotkeys[i];
    const std::string cell = key_cell(core::printable(binding.key));
    add_wrapped(lines, cell, std::string(static_cast<std::size_t>(term::text_width(cell)), ' '),
                hotkey_action(binding), width, problems[i].empty() ? styles::kValue : kProblem);
    // A binding can have several reasons; each gets its own mark, with its further lines indented
    // under the text.
    for (const auto& reason : problems[i]) add_wrapped(lines, "      ✗ ", "        ", reason, width, kProblem);
  }

  // The settings belong to the Normal screen; in other modes the help ends with the hotkeys.
  if (app.mode != Mode::Normal) return lines;
  lines.emplace_back("");
  lines.emplace_back("Book — settings", kHeading);
  const std::size_t watched = app.config.watchlist.symbols.size();
  // The names in this section are short enough for key_cell to pad them to exactly kKeyColumn, so
  // the fixed indent lines up: "watchlist" takes 11 columns and one space.
  add_wrapped(lines, key_cell("watchlist"), std::string(kKeyColumn, ' '),
              fmt::format("{} symbol{} ([watchlist] symbols; w and Del change it and save the file)", watched,
                          watched == 1 ? "" : "s"),
              width, styles::kValue);
  add_wrapped(lines, key_cell("bell"), std::string(kKeyColumn, ' '),
              std::string(app.config.tui.bell_on_fill ? "on" : "off") +
                  ": a fill rings the bell ([tui] bell_on_fill); it is told and its row flashes either way",
              width, styles::kValue);
  add_wrapped(lines, key_cell("prices"), std::string(kKeyColumn, ' '),
              "positions are valued at the last price, else the middle of bid and ask (\"mid\"); a quote older "
              "than 10 s is grey",
              width, styles::kValue);
  return lines;
}

void render_help(App& app, term::Rect screen, term::Buffer& buf) {
  const int width = std::min(kMostWidth, screen.width);
  // Less the left and right border. It has to agree with the width of block.inner below, or lines
  // wrapped here would be cut or fall short.
  const int inner_width = std::max(0, width - 2);
  std::vector<term::Line> lines = help_lines(app, inner_width);
  // The count is capped before the cast so that it fits an int; the 2 are the top and bottom
  // borders. Short help gives a small box, long help one as high as the screen.
  const int wanted = static_cast<int>(std::min<std::size_t>(lines.size(), 1 << 20)) + 2;
  const term::Rect area = popup_rect(width, std::min(screen.height, wanted), screen);
  term::Clear{}.render(area, buf);
  const term::Block block{.border_style = styles::kFocusedBorder,
                          .title = term::Line(" Help — ↑↓:scroll  Esc:close ")};
  block.render(area, buf);
  const term::Rect inner = block.inner(area);

  const std::size_t visible = static_cast<std::size_t>(std::max(0, inner.height));
  // The first line of the last full page, or 0 when everything fits. With 40 lines and 18 visible
  // it is 22.
  const std::size_t last_start = lines.size() > visible ? lines.size() - visible : 0;
  // Written back to the app, which is why it isn't const here. If a scroll of 30 were only limited
  // for drawing, the next 8 steps up would seem to do nothing.
  app.help_scroll = std::min(app.help_scroll, last_start);
  // Dropping the lines above the window makes the paragraph start at the scroll position. The
  // limit above keeps the erase within the list.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(app.help_scroll));
  term::Paragraph{.lines = std::move(lines)}.render(inner, buf);
}

}  // namespace vornix::tui
