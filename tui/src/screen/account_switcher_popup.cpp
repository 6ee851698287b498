// The " Switch Account " popup: every account that fits, no scrolling.

#include <algorithm>

#include <term/paragraph.hpp>

#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

void render_account_switcher(const App& app, term::Rect screen, term::Buffer& buf) {
  const auto& accounts = app.state.accounts;
  // The cap is applied in size_t, before the cast, so that a huge account count cannot overflow
  // int.
  const int wanted_height = static_cast<int>(std::min<std::size_t>(accounts.size() + 4, 1 << 20));
  const term::Rect area = popup_rect(std::min(50, screen.width), std::min(screen.height, wanted_height), screen);
  term::Clear{}.render(area, buf);
  const term::Block block{.title = term::Line(" Switch Account ")};
  block.render(area, buf);
  const term::Rect inner = block.inner(area);

  const std::optional<std::string> current = app.state.current_account_id();
  // One inner row is kept for the key hint, and the max stops an inner height of 0 from turning
  // into a huge size_t. With 10 accounts and an inner height of 6, the first 5 are listed.
  const std::size_t fitting = static_cast<std::size_t>(std::max(0, inner.height - 1));
  const std::size_t shown = std::min(accounts.size(), fitting);
  std::vector<term::Line> lines;
  lines.reserve(shown + 1);
  for (std::size_t i = 0; i < shown; ++i) {
    const core::Account& account = accounts[i];
    // With no current account this is false for every row, so none gets the dot.
    const bool is_current = current && *current == account.id;
    // The cursor's look wins over the current account's; when both fall on one row, the "● " still
    // tells which account is current.
    term::Style look = i == app.account_cursor ? styles::badge(term::Color::Black, term::Color::Cyan)
                       : is_current            ? styles::kStrongValue
                                               : styles::kValue;
    lines.emplace_back(std::vector<term::Span>{
        {(is_current ? "● " : "  ") + account.id + " · " + account_name(account) + " · ", look},
        account_kind_badge(account),
    });
  }
  lines.emplace_back(" ↑↓:select  Enter:switch  Esc:cancel", styles::kLabel);
  term::Paragraph{.lines = std::move(lines)}.render(inner, buf);
}

}  // namespace vornix::tui
