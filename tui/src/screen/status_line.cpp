// The status line: the message or the key help on the left, the version on
// the right.

#include <algorithm>

#include <term/paragraph.hpp>

#include "program/cli.hpp"
#include "screen/columns.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"
#include "session/book_actions.hpp"

namespace vornix::tui {

namespace {

std::string_view help_text(const App& app) {
  if (app.connecting && !app.connected()) return " connecting…  q:quit";
  if (!app.connected()) return " c:connect  m:messages  Esc:config  q:quit";
  return " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  m:messages  Esc:config  "
         "q:quit";
}

std::string_view trim_start(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

}  // namespace

void render_status_line(const App& app, term::Rect area, term::Buffer& buf) {
  const std::string_view help = help_text(app);
  term::Line left;
  if (app.status.empty()) {
    left = term::Line(std::string(help), styles::kLabel);
  } else {
    const term::Style message{.fg = term::Color::White, .bg = term::Color::DarkGray};
    std::string text = ellipsize(app.status.text(), std::max(0, area.width - 2));
    std::vector<term::Span> spans;
    // A confirmation that acts on a live account says so in red.
    if (live_prompt_showing(app) && text.starts_with(kLiveMark)) {
      spans.push_back({" " + std::string(kLiveMark), styles::badge(term::Color::White, term::Color::Red)});
      text.erase(0, kLiveMark.size());
    } else {
      text.insert(0, " ");
    }
    spans.push_back({text + " ", message});
    spans.push_back({"  "});
    spans.push_back({std::string(trim_start(help)), styles::kLabel});
    left = term::Line(std::move(spans));
  }
  // The message wins over the version label, and a message longer than
  // the line ends in "…" (the message log keeps it whole).
  const term::Line version(std::string("v") + kVersion + " ", styles::kHint);
  term::Paragraph{.lines = {left}}.render(area, buf);
  if (app.status.empty() || left.width() + 1 + version.width() <= area.width) {
    term::Paragraph{.lines = {version}, .alignment = term::Alignment::Right}.render(area, buf);
  }
}

}  // namespace vornix::tui
