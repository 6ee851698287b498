// One TWS frame payload (without its length prefix) into its answer, and the
// text helpers the decoders use on server text.
#include "targets.hpp"
#include "tws/answers.hpp"
#include "tws/wire.hpp"

extern "C" int vornix_fuzz_tws_answer(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload = vornix::fuzz::as_text(data, size);
  (void)tws::decode_answer(payload);
  (void)tws::decode_handshake_reply(payload);
  (void)tws::decode_unicode_escapes(payload);
  (void)tws::sanitize_utf8(payload);
  return 0;
}
