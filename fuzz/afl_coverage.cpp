// Edge coverage for AFL++ from GCC's own instrumentation: with
// -fsanitize-coverage=trace-pc, GCC calls this at the start of every basic
// block. The block's address, hashed into the coverage map, goes to AFL++'s
// runtime, which pairs it with the previous block (an edge) the way its own
// instrumentation does. Addresses stay fixed for a whole campaign: the fork
// server starts every run from the same process image.
#include <cstdint>

extern "C" void __afl_trace(std::uint32_t location);  // AFL++'s runtime, afl-compiler-rt.o

extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
  const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Fibonacci hashing to the top 16 bits: the size of AFL++'s default map.
  __afl_trace(static_cast<std::uint32_t>((block * 0x9E3779B97F4A7C15ull) >> 48));
}
