// The " Configuration " popup, drawn from the configuration editor form.
// Only the chosen broker's connection fields are shown.

#include <algorithm>

#include <term/paragraph.hpp>

#include "screen/format.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

namespace {

// Width of a field without focus, in characters. It keeps the hints after the fields in one place.
constexpr std::size_t kFieldWidth = 42;

// The cursor bar stands after the text, as the form is drawn with no position inside it. A focused
// field isn't padded, so a hint that follows moves up to the cursor; text longer than kFieldWidth
// isn't cut here.
term::Span text_field(const std::string& text, bool focused) {
  if (focused) return {text + "▌", styles::kFocusedField};
  return {pad_right(text, kFieldWidth), styles::kValue};
}

term::Line field_line(const char* label, const std::string& text, bool focused) {
  return term::Line(std::vector<term::Span>{{label, styles::kLabel}, text_field(text, focused)});
}

// Chosen: in brackets, black on cyan, bold; the other: white while its line
// has the focus, dark gray otherwise. "[No] yes" reads without colour.
term::Span option(std::string_view word, bool chosen, bool line_focused) {
  // Both forms from choice_text are equally wide, so toggling never shifts the rest of the line.
  if (chosen) return {choice_text(word, true), styles::badge(term::Color::Black, term::Color::Cyan)};
  return {choice_text(word, false), styles::fg(line_focused ? term::Color::White : term::Color::DarkGray)};
}

std::string masked(const std::string& password) {
  std::string stars;
  // One star per character, not per byte: a five-letter password with one "ä" takes six bytes and
  // shows five stars.
  stars.append(char_count(password), '*');
  return stars;
}

}  // namespace

void render_config_editor(const App& app, term::Rect screen, term::Buffer& buf) {
  const ConfigEditor& form = app.config_editor;
  const term::Rect area = popup_rect(std::min(66, screen.width), 17, screen);
  // Wipes the area first, so that the screen beneath doesn't show through where the popup writes
  // nothing.
  term::Clear{}.render(area, buf);
  const term::Block block{.title = term::Line(" Configuration ")};
  block.render(area, buf);

  const bool broker_focused = form.focus == ConfigEditor::Broker;
  const bool live_focused = form.focus == ConfigEditor::AllowLive;
  std::vector<term::Line> lines;
  lines.emplace_back("");
  lines.emplace_back(std::vector<term::Span>{
      {"  Broker    ", styles::kLabel},
      {" "},
      option("dxTrade", !form.ibkr, broker_focused),
      option("IBKR", form.ibkr, broker_focused),
      {"   ←→/Space:toggle", styles::kLabel},
  });
  lines.emplace_back("");
  if (form.ibkr) {
    lines.push_back(field_line("  Gateway   ", form.gateway, form.focus == ConfigEditor::Gateway));
    lines.push_back(field_line("  Client ID ", form.client_id, form.focus == ConfigEditor::ClientId));
    // Stands in for the third field of the other broker. Both branches add three lines, so the
    // fields below stay put when the broker is toggled.
    lines.emplace_back("");
  } else {
    lines.push_back(field_line("  URL       ", form.url, form.focus == ConfigEditor::Url));
    lines.push_back(field_line("  Username  ", form.username, form.focus == ConfigEditor::Username));
    // Masked before it becomes a span, so the password itself never reaches the buffer.
    lines.push_back(field_line("  Password  ", masked(form.password), form.focus == ConfigEditor::Password));
  }
  lines.emplace_back("");
  lines.push_back(field_line("  Account   ", form.account, form.focus == ConfigEditor::Account));
  // back() is the account line just pushed; a line added in between would get the hint instead.
  lines.back().spans.emplace_back("  optional", styles::kHint);
  lines.emplace_back(std::vector<term::Span>{
      {"  Allow live", styles::kLabel},
      {" "},
      option("No", !form.allow_live, live_focused),
      option("Yes", form.allow_live, live_focused),
  });
  lines.push_back(field_line("  Debug log ", form.debug_log, form.focus == ConfigEditor::DebugLog));
  lines.back().spans.emplace_back("  empty = off", styles::kHint);
  const bool reconnect_focused = form.focus == ConfigEditor::AutoReconnect;
  lines.emplace_back(std::vector<term::Span>{
      {"  Reconnect ", styles::kLabel},
      {" "},
      option("No", !form.auto_reconnect, reconnect_focused),
      option("Yes", form.auto_reconnect, reconnect_focused),
  });
  lines.emplace_back("");
  // The error takes the place of the key hints, so the popup has the same number of lines with and
  // without one.
  if (!form.error.empty()) {
    lines.emplace_back("  " + form.error, styles::kStrongValue);
  } else {
    lines.emplace_back("  Tab:next field   Enter:save   Esc:cancel", styles::kLabel);
  }
  term::Paragraph{.lines = std::move(lines)}.render(block.inner(area), buf);
}

}  // namespace vornix::tui
