// The cleaning of a peer's text: whatever the bytes, the result is
// well-formed UTF-8 without hidden or unassigned characters, cleaning it
// again changes nothing, and it draws at the width counted for it.
#include <cstdlib>

#include <unicode/characters.hpp>
#include <unicode/peer_text.hpp>

#include "targets.hpp"
#include "term/buffer.hpp"
#include "term/unicode.hpp"

extern "C" int vornix_fuzz_peer_text(const std::uint8_t* data, std::size_t size) {
  const std::string clean = unicode::clean_peer_text(vornix::fuzz::as_text(data, size));
  for (std::string_view rest = clean; !rest.empty();) {
    const auto step = unicode::decode_utf8(rest);
    if (step.code_point == 0xFFFD && !rest.starts_with("\xEF\xBF\xBD")) std::abort();  // invalid UTF-8 left
    if (unicode::is_hidden(step.code_point) || !unicode::is_assigned(step.code_point)) std::abort();
    rest.remove_prefix(step.length);
  }
  if (unicode::clean_peer_text(clean) != clean) std::abort();
  // Drawn on a row wide enough for all of it, it ends where its width says.
  const int width = term::text_width(clean);
  if (width < 200) {
    term::Buffer row(width + 1, 1);
    if (row.set_string(0, 0, clean, {}) != width) std::abort();
  }
  return 0;
}
