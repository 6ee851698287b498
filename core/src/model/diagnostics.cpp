/*
 * Writes diagnostic lines to an installed sink or, without one, to stderr. Debug lines pass a
 * switch read from the environment first, while diagnostic lines are written regardless. One mutex
 * covers both the sink and its replacement.
 */
#include "vornix/core/diagnostics.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "vornix/core/unicode.hpp"

namespace vornix::core {

namespace {
std::mutex sink_mutex;
std::function<void(std::string_view)> sink;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t continuation = 0;
    if (lead < 0x80) continuation = 0;
    else if ((lead >> 5) == 0x6) continuation = 1;
    else if ((lead >> 4) == 0xE) continuation = 2;
    else if ((lead >> 3) == 0x1E) continuation = 3;
    else return false;
    // i + continuation is the last byte needed: a three-byte lead at index 3 of a five-byte text
    // needs index 5 and fails here, before the loop reads past the end.
    if (i + continuation >= text.size() && continuation > 0) return false;
    for (std::size_t k = 1; k <= continuation; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += continuation + 1;
  }
  return true;
}

void append_escape(std::string& out, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), format, value);
  out += text;
}

void write(std::string_view line) {
  // The lock is held while the sink runs, so a sink must not log or replace the sink itself: the
  // mutex is not recursive.
  std::lock_guard lock(sink_mutex);
  if (sink) {
    sink(line);
    return;
  }
  write_stderr_line(line);
}
}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (b < 0x80) {
      append_escape(out, "\\x%02x", b);
      ++i;
    } else if (const std::size_t length = well_formed_utf8_length(text, i); length == 0) {
      // Only one byte is consumed, so decoding can pick up again at the next one.
      append_escape(out, "\\x%02x", b);
      ++i;
    } else if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      append_escape(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

void write_stderr_line(std::string_view line) {
  // Only a terminal acts on control characters; redirected output keeps the original bytes.
  std::string text = ::isatty(STDERR_FILENO) == 1 ? escape_controls(line) : std::string(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool debug_enabled() {
  // Evaluated once, on first use; later changes to the environment have no effect.
  static const bool enabled = [] {
    const char* value = std::getenv("VORNIX_DEBUG");
    return value != nullptr && valid_utf8(value);
  }();
  return enabled;
}

void debug_line(std::string_view line) {
  if (debug_enabled()) write(line);
}

void diagnostic_line(std::string_view line) { write(line); }

void set_diagnostic_sink(std::function<void(std::string_view)> new_sink) {
  std::lock_guard lock(sink_mutex);
  sink = std::move(new_sink);
}

}  // namespace vornix::core
