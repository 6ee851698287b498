// Drawing: each frame written from the difference between the last frame
// and the new one, in one write.

#include "terminal_impl.hpp"

#include <term/terminal.hpp>

#include "signal_restore.hpp"

#include <algorithm>
#include <string>

namespace term {

bool Terminal::Impl::write_frame(int top, int bottom, bool keep_in_previous) {
  frame_bytes.clear();
  frame_bytes += sync_begin;
  const std::size_t opened = frame_bytes.size();
  if (previous_valid && keep_in_previous) {
    writer->update_in_place(previous, current, frame_bytes, top, bottom);
  } else if (previous_valid) {
    writer->update(previous, current, frame_bytes, top, bottom);
  } else {
    writer->redraw(current, frame_bytes);
  }
  // Nothing changed: nothing to write, not even the synchronized update.
  if (frame_bytes.size() == opened) return true;
  frame_bytes += sync_end;
  return write_all(options.output_fd, frame_bytes);
}

Result<void> Terminal::draw(const std::function<void(Buffer&, const Rect&)>& render) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  const auto [w, h] = t.current_size();
  // Continued after a stop: the terminal shows nothing of the last frame.
  if (detail::take_repaint()) t.previous_valid = false;
  t.apply_size(w, h);

  t.current.clear();
  render(t.current, t.current.area());

  if (!t.write_frame(0, t.height, false)) return fail(system_error("writing to the terminal"));
  std::swap(t.current, t.previous);
  t.previous_valid = true;
  return {};
}

Result<bool> Terminal::draw_part(const Rect& part, const std::function<void(Buffer&, const Rect&)>& render) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  if (!t.previous_valid || t.size_may_have_changed() || detail::repaint_pending()) return false;
  // Whole rows: a wide character is never cut at the part's edge.
  const int top = std::clamp(part.y, 0, t.height);
  const int bottom = std::clamp(part.y + part.height, top, t.height);
  const Rect rows{0, top, t.width, bottom - top};

  t.current.clear(rows);
  render(t.current, part.intersection(rows));

  // The last frame becomes the one before with these rows replaced, as
  // they are compared.
  if (!t.write_frame(top, bottom, true)) {
    t.previous_valid = false;
    return fail(system_error("writing to the terminal"));
  }
  return true;
}

void Terminal::redraw_whole() { impl_->previous_valid = false; }

}  // namespace term
