#pragma once
// The status line's message and the session's message log. Every message
// the status line shows is also kept, with its local time, so that a
// message replaced a moment later (or one too long for the line) can still
// be read whole: the last 1,000 messages, each up to 16 KiB.

#include <cstddef>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>

namespace vornix::tui {

// The local time as the log writes it: "HH:MM:SS".
std::string local_time_now();

struct LoggedMessage {
  std::string time;  // local time, "HH:MM:SS"
  std::string text;  // whole, or its first 16 KiB when `cut`
  bool cut = false;
};

class MessageLog {
 public:
  static constexpr std::size_t kMaxMessages = 1000;
  static constexpr std::size_t kMaxBytes = 16 * 1024;

  // Keeps the message with the given time; the oldest one goes when the log
  // is full, and a text longer than kMaxBytes keeps its start (whole
  // characters) and is marked as cut.
  void add(std::string_view text, std::string time);
  // The same, at the current local time.
  void add(std::string_view text);

  // Replaces the newest message's text (adds it when there is none).
  void replace_newest(std::string_view text);

  // Oldest first.
  const std::deque<LoggedMessage>& messages() const { return messages_; }

 private:
  std::deque<LoggedMessage> messages_;
};

// The status line's message. Assigning one shows it and logs it; reading
// it reads the text shown.
class StatusMessage {
 public:
  StatusMessage() = default;
  StatusMessage& operator=(std::string text);

  const std::string& text() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT: reads as the text it shows
  bool empty() const { return text_.empty(); }
  bool starts_with(std::string_view prefix) const { return text_.starts_with(prefix); }
  std::size_t find(std::string_view part) const { return text_.find(part); }

  // Shows the text in place of the message shown, which the log's newest
  // line then reads too: a count that goes up takes one line of the log.
  void replace(std::string text);

  // A message shown elsewhere (the order form's line) that belongs in the
  // log too.
  void log_only(std::string_view text) { log_.add(text); }
  const MessageLog& log() const { return log_; }

  friend bool operator==(const StatusMessage& status, std::string_view text) { return status.text_ == text; }
  friend std::ostream& operator<<(std::ostream& out, const StatusMessage& status) { return out << status.text_; }

 private:
  std::string text_;
  MessageLog log_;
};

}  // namespace vornix::tui
