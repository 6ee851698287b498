// Any text as the status message: the first byte chooses the screen's width
// (1 to 128 columns), the rest is the message, drawn as it came and once
// more as a connector hands a peer's text over (cleaned): on the status
// line, then in the message log, which wraps it. No row may draw wider or
// narrower than the screen, whatever the text.
#include <unicode/peer_text.hpp>

#include "frame_check.hpp"
#include "screen/render.hpp"
#include "targets.hpp"

extern "C" int vornix_fuzz_status_line(const std::uint8_t* data, std::size_t size) {
  using namespace vornix::tui;
  if (size == 0) return 0;
  static App app;  // built once; each input starts with an empty message log
  app.status = StatusMessage{};
  const int width = 1 + data[0] % 128;
  const std::string_view text = vornix::fuzz::as_text(data + 1, size - 1);
  term::Buffer frame(width, 8);
  for (const std::string& status : {std::string(text), unicode::clean_peer_text(text)}) {
    app.status = status;
    frame.clear();
    render_status_line(app, term::Rect{0, 7, width, 1}, frame);
    vornix::fuzz::check_frame(frame);
    render_message_log(app, frame.area(), frame);
    vornix::fuzz::check_frame(frame);
  }
  return 0;
}
