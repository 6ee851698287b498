// The " Messages " popup: the session's message log, each message after its
// local time, wrapped to the popup's width so that nothing is cut; newest at
// the bottom. Only the messages that reach the visible lines are wrapped, so
// a full log of long messages costs no more than a screenful.

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include <term/paragraph.hpp>
#include <term/unicode.hpp>

#include "screen/render.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

namespace {

// `text` in lines of at most `width` columns; a line feed starts a new line.
std::vector<std::string> wrap(std::string_view text, int width) {
  std::vector<std::string> lines(1);
  int used = 0;
  while (!text.empty()) {
    const term::Utf8Step step = term::decode_utf8(text);
    const std::string_view piece = text.substr(0, step.length);
    text.remove_prefix(step.length);
    if (step.code_point == U'\n') {
      lines.emplace_back();
      used = 0;
      continue;
    }
    const int w = term::char_width(step.code_point);
    if (used + w > width && used > 0) {
      lines.emplace_back();
      used = 0;
    }
    lines.back().append(piece);
    used += w;
  }
  return lines;
}

std::string entry_text(const LoggedMessage& message) {
  return message.time + "  " + message.text + (message.cut ? " … [cut at 16 KiB]" : "");
}

}  // namespace

void render_message_log(App& app, term::Rect screen, term::Buffer& buf) {
  const auto& messages = app.status.log().messages();
  const term::Rect area = popup_rect(std::min(100, std::max(0, screen.width - 4)), std::max(0, screen.height - 2), screen);
  term::Clear{}.render(area, buf);
  const term::Block block{.title = term::Line(::fmt::format(" Messages ({}) ", messages.size()))};
  block.render(area, buf);
  const term::Rect inner = block.inner(area);
  if (inner.width <= 1 || inner.height <= 1) return;

  const std::size_t visible = static_cast<std::size_t>(inner.height - 1);  // less the help line
  // Lines from the newest message backwards, as many as the scroll and the
  // window need.
  std::deque<std::string> lines;
  bool all_wrapped = true;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (lines.size() >= app.message_log_scroll + visible) {
      all_wrapped = false;
      break;
    }
    auto wrapped = wrap(entry_text(*it), inner.width - 1);
    lines.insert(lines.begin(), std::make_move_iterator(wrapped.begin()), std::make_move_iterator(wrapped.end()));
  }
  if (all_wrapped) app.message_log_scroll = std::min(app.message_log_scroll, lines.size() > visible ? lines.size() - visible : 0);

  const std::size_t end = lines.size() - std::min(lines.size(), app.message_log_scroll);
  const std::size_t begin = end > visible ? end - visible : 0;
  std::vector<term::Line> shown;
  if (messages.empty()) shown.emplace_back(" no messages yet", styles::kHint);
  for (std::size_t i = begin; i < end; ++i) shown.emplace_back(" " + lines[i], styles::kValue);
  shown.resize(visible);
  shown.emplace_back(" ↑↓/jk:scroll  PgUp/PgDn  Home/End  Esc:close", styles::kLabel);
  term::Paragraph{.lines = std::move(shown)}.render(inner, buf);
}

}  // namespace vornix::tui
