#pragma once
// The quick mode of scripts/bench (VORNIX_BENCH_QUICK set and not "0"): the
// benchmarks that run for a fixed number of iterations or a fixed window run
// fewer or shorter ones, so that the whole set finishes in a couple of
// minutes. Read when the benchmarks are registered, before main.

#include <cstdlib>
#include <string_view>

namespace bench {

inline bool quick() {
  const char* value = std::getenv("VORNIX_BENCH_QUICK");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// `full` iterations normally, `fewer` in the quick mode.
inline int iterations(int full, int fewer) { return quick() ? fewer : full; }

}  // namespace bench
