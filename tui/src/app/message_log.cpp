/*
 * Keeps the status line's text and the log behind it in step. Assigning a message appends a log
 * entry, while replace rewrites the newest one. Only the log's copy is cut to the byte limit; the
 * line keeps the whole text.
 */
#include "message_log.hpp"

#include <ctime>
#include <utility>

namespace vornix::tui {

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return "--:--:--";
  char text[16];
  const std::size_t written = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return written == 0 ? "--:--:--" : std::string(text, written);
}

namespace {

// The longest start of `text` within `limit` bytes that ends between two
// UTF-8 characters.
std::string_view whole_characters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out; while it is a continuation byte the cut would split a
  // character, so a three-byte character straddling the limit is dropped whole.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

void MessageLog::add(std::string_view text, std::string time) {
  const std::string_view kept = whole_characters(text, kMaxBytes);
  messages_.push_back(LoggedMessage{std::move(time), std::string(kept), kept.size() < text.size()});
  while (messages_.size() > kMaxMessages) messages_.pop_front();
}

void MessageLog::add(std::string_view text) { add(text, local_time_now()); }

void MessageLog::replace_newest(std::string_view text) {
  if (messages_.empty()) return add(text);
  const std::string_view kept = whole_characters(text, kMaxBytes);
  // The entry keeps the time it was first logged with.
  messages_.back().text = std::string(kept);
  messages_.back().cut = kept.size() < text.size();
}

StatusMessage& StatusMessage::operator=(std::string text) {
  // An empty text clears the line and leaves no log entry.
  if (!text.empty()) log_.add(text);
  text_ = std::move(text);
  return *this;
}

void StatusMessage::replace(std::string text) {
  log_.replace_newest(text);
  text_ = std::move(text);
}

}  // namespace vornix::tui
