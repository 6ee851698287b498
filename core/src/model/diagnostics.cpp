#include "vornix/core/diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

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
    if (i + continuation >= text.size() && continuation > 0) return false;
    for (std::size_t k = 1; k <= continuation; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += continuation + 1;
  }
  return true;
}

void write(std::string_view line) {
  std::lock_guard lock(sink_mutex);
  if (sink) {
    sink(line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

bool debug_enabled() {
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
