#pragma once
// A time limit as the clients' messages write it: "1 second", "30 seconds".

#include <chrono>
#include <string>

namespace vornix::net {

inline std::string seconds_text(std::chrono::seconds limit) {
  return std::to_string(limit.count()) + (limit.count() == 1 ? " second" : " seconds");
}

}  // namespace vornix::net
