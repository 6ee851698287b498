// Terminal input bytes into keys: as one complete input, byte by byte (asking
// for more until the input ends), and as the terminal's read_event reads
// them (reads of several bytes, some of which come after the escape delay).
#include "targets.hpp"
#include "term/key.hpp"

#include <cstdlib>
#include <string>

extern "C" int vornix_fuzz_keys(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = vornix::fuzz::as_text(data, size);
  (void)term::decode_keys(bytes);

  // One byte at a time: decode from the front; while the decoder wants more,
  // the next byte is added; at the end of the input it must decide. A
  // decoder that asks for more at the end, waits past the longest sequence
  // or makes no progress would hang the loop.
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

  // read_event's way: reads of 1 to 16 bytes (the first byte chooses) of the
  // input after the first two bytes, each decoded from the front of what is
  // pending. When the decoder asks for more, the next read comes within the
  // escape delay, unless the second byte's bit for that read (read number
  // modulo 8) says it comes late: then the decoder must decide on what is
  // pending. Asking for more with more than kLongestKeySequence bytes
  // pending would let the pending bytes grow without bound.
  if (bytes.size() < 2) return 0;
  const std::size_t read_size = 1 + data[0] % 16;
  const unsigned late_reads = data[1];
  std::string_view unread = bytes.substr(2);
  std::string pending;
  std::size_t reads = 0;
  const auto read = [&] {
    const auto chunk = unread.substr(0, read_size);
    pending.append(chunk);
    unread.remove_prefix(chunk.size());
    ++reads;
  };
  for (;;) {
    if (pending.empty()) {
      if (unread.empty()) break;
      read();
      continue;
    }
    auto step = term::decode_key(pending, false);
    if (step.need_more) {
      if (pending.size() > term::kLongestKeySequence) std::abort();
      const bool next_read_in_time = !unread.empty() && ((late_reads >> (reads % 8)) & 1U) == 0;
      if (next_read_in_time) {
        read();
        continue;
      }
      step = term::decode_key(pending, true);
      if (step.need_more) std::abort();
    }
    if (step.used == 0 || step.used > pending.size()) std::abort();
    if (step.key) (void)term::describe(*step.key);
    pending.erase(0, step.used);
  }
  return 0;
}
