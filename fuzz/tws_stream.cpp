// The TWS socket's bytes as they arrive: cut into frames in reads of varying
// size, the first frame tried as the handshake reply, every frame as an answer.
#include "targets.hpp"
#include "tws/answers.hpp"
#include "tws/wire.hpp"

extern "C" int vornix_fuzz_tws_stream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the read size, so that frames split across reads
  // (a length prefix cut in two, a payload in pieces) are tried as well.
  const std::size_t read_size = 1 + data[0] % 64;
  const std::string_view bytes = vornix::fuzz::as_text(data + 1, size - 1);
  tws::FrameBuffer buffer;
  bool first = true;
  for (std::size_t at = 0; at < bytes.size(); at += read_size) {
    buffer.append(bytes.substr(at, read_size));
    for (;;) {
      auto payload = buffer.next();
      if (!payload) return 0;  // a length beyond the limit: the stream is closed
      if (!*payload) break;
      const std::string_view frame = **payload;
      if (first) {
        (void)tws::decode_handshake_reply(frame);
        first = false;
      }
      (void)tws::decode_answer(frame);
    }
  }
  return 0;
}
