// The bell: one BEL byte to the terminal, outside any frame. The loop rings
// it only between frames, so it never lands inside a frame's bytes.

#include <unistd.h>

#include <cerrno>

#include "terminal_impl.hpp"

namespace term {

Result<void> Terminal::bell() {
  if (!impl_->active) return fail("the terminal is not open");
  for (;;) {
    if (::write(impl_->options.output_fd, "\a", 1) == 1) return {};
    if (errno != EINTR) return fail(system_error("cannot ring the bell"));
  }
}

}  // namespace term
