#pragma once
// A capture of diagnostic lines for connector tests, with bounded waits for a
// line that a connector thread writes later.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vornix/core/diagnostics.hpp"

namespace vornix::testing {

// Collects diagnostic lines while alive instead of writing them to stderr.
class DiagnosticCapture {
 public:
  DiagnosticCapture() {
    core::set_diagnostic_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~DiagnosticCapture() { core::set_diagnostic_sink({}); }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(const std::string& line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // Waits (bounded) until the line has been written `times` times.
  bool wait_for(const std::string& line, std::size_t times = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (count(line) < times) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vornix::testing
