/*
 * Steps through the bytes one sequence at a time, stopping at the first malformed one; empty input
 * passes.
 */
#include "utf8.hpp"

#include "vornix/core/unicode.hpp"

namespace vornix::core {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = well_formed_utf8_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace vornix::core
