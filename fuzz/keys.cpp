// Terminal input bytes into keys, both as the input loop feeds them (step by
// step, asking for more until the input ends) and as one complete input.
#include "targets.hpp"
#include "term/key.hpp"

#include <cstdlib>

extern "C" int vornix_fuzz_keys(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = vornix::fuzz::as_text(data, size);
  (void)term::decode_keys(bytes);

  // The input loop's way, one byte at a time: decode from the front; while
  // the decoder wants more, the next byte is added; at the end of the input
  // it must decide. A decoder that asks for more at the end, waits past the
  // longest sequence or makes no progress would hang the loop.
  std::size_t start = 0;
  std::size_t end = 0;
  while (start < bytes.size()) {
    if (end <= start) end = start + 1;
    const bool ended = end == bytes.size();
    const auto step = term::decode_key(bytes.substr(start, end - start), ended);
    if (step.need_more) {
      if (ended || end - start > term::kLongestKeySequence) std::abort();
      ++end;
      continue;
    }
    if (step.used == 0 || step.used > end - start) std::abort();
    if (step.key) (void)term::describe(*step.key);
    start += step.used;
  }
  return 0;
}
