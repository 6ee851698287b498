// The terminal's answers to what the screen asks it at open: whether it
// knows synchronized updates (DECRQM for DEC private mode 2026, answered by
// DECRPM), and its primary device attributes (DA1). Every terminal answers
// DA1, and after the other answer when it has one, so the wait at open ends
// as soon as the terminal has said what it knows; one that says nothing is
// waited for a short while only. An answer is never a key; one that comes
// late is still taken, wherever it lands among the keys.

#include "terminal_impl.hpp"

#include "signal_restore.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace term {

namespace {

constexpr std::string_view kAskForSync = "\x1b[?2026$p\x1b[c";
constexpr std::string_view kReplyStart = "\x1b[?";
constexpr std::chrono::milliseconds kReplyWait{100};

bool parameter_byte(char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x3F; }

}  // namespace

void Terminal::Impl::ask_for_sync() {
  // A terminal that cannot be written to fails the first frame instead.
  if (!write_all(options.output_fd, kAskForSync)) return;
  sync_asked = true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kReplyWait;
  while (sync_asked) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !input_arrives_within(static_cast<int>(left))) break;
    // The input's end is for read_event to report.
    if (!read_input()) break;
  }
}

void Terminal::Impl::take_replies() {
  for (auto at = pending.find(kReplyStart); at != std::string::npos; at = pending.find(kReplyStart, at)) {
    std::size_t end = at + kReplyStart.size();
    while (end < pending.size() && parameter_byte(pending[end])) ++end;
    if (end >= pending.size()) return;  // the rest is still on its way
    const char final = pending[end];
    if (final < 0x40 || final > 0x7E) {
      at = end;  // broken: the key decoder drops it
      continue;
    }
    const std::string_view body = std::string_view(pending).substr(at + kReplyStart.size(), end - at - kReplyStart.size());
    if (final == 'y' && (body == "2026;1$" || body == "2026;2$")) use_sync(kSyncBegin, kSyncEnd);
    if (final == 'c') sync_asked = false;
    pending.erase(at, end + 1 - at);
  }
}

void Terminal::Impl::use_sync(std::string begin, std::string end) {
  sync_begin = std::move(begin);
  sync_end = std::move(end);
  detail::set_sync_end(sync_end.c_str());
}

}  // namespace term
