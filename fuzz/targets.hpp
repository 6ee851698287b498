#pragma once
// The fuzz targets: one function per entry point that parses untrusted bytes,
// in the form of libFuzzer's LLVMFuzzerTestOneInput. Each returns 0 and must
// neither crash, hang nor trip a sanitizer on any input. A fuzzing build
// wraps one of them as LLVMFuzzerTestOneInput (entry.cpp); the replay test
// calls all of them on the stored corpus and crashers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vornix::fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

}  // namespace vornix::fuzz

#define VORNIX_FUZZ_TARGETS(X)                                                                  \
  X(dxtrade_push)       /* Atmosphere frame -> messages -> events -> AppState */               \
  X(dxtrade_login)      /* the login answer */                                                  \
  X(dxtrade_suggest)    /* the symbol search answer */                                          \
  X(dxtrade_instrument) /* the instrument description answer */                                 \
  X(tws_stream)         /* socket bytes -> frames -> handshake reply and answers */             \
  X(tws_answer)         /* one frame payload -> answer */                                       \
  X(config)             /* the configuration file */                                            \
  X(keys)               /* terminal input bytes -> keys */                                      \
  X(websocket)          /* the bytes after the 101 answer -> WebSocket messages */              \
  X(ibkr_records)       /* TWS answers -> the system's records -> AppState */                  \
  X(config_editor)      /* terminal input bytes -> keys -> the configuration editor's fields */ \
  X(peer_text)          /* a peer's text -> the cleaned text */                                 \
  X(status_line)        /* any text -> the status line and message log, drawn */

#define VORNIX_FUZZ_DECLARE(name) \
  extern "C" int vornix_fuzz_##name(const std::uint8_t* data, std::size_t size);
VORNIX_FUZZ_TARGETS(VORNIX_FUZZ_DECLARE)
#undef VORNIX_FUZZ_DECLARE

namespace vornix::fuzz {

struct Target {
  std::string_view name;  // also the folder name under fuzz/corpus and fuzz/crashers
  TargetFunction run;
};

#define VORNIX_FUZZ_ENTRY(name) Target{#name, &vornix_fuzz_##name},
inline constexpr Target all_targets[] = {VORNIX_FUZZ_TARGETS(VORNIX_FUZZ_ENTRY)};
#undef VORNIX_FUZZ_ENTRY

// The input as text; every parser under test takes a string_view.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vornix::fuzz
