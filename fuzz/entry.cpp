// The libFuzzer entry point of a fuzzing build: one program per target,
// compiled with VORNIX_FUZZ_TARGET set to the target's name.
#include "targets.hpp"

#ifndef VORNIX_FUZZ_TARGET
#error "VORNIX_FUZZ_TARGET names the target this program fuzzes"
#endif

#define VORNIX_FUZZ_CONCAT(a, b) a##b
#define VORNIX_FUZZ_FUNCTION(name) VORNIX_FUZZ_CONCAT(vornix_fuzz_, name)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return VORNIX_FUZZ_FUNCTION(VORNIX_FUZZ_TARGET)(data, size);
}
