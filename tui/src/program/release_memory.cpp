/*
 * Asks glibc to return free heap memory, with no padding kept.
 */
#include "release_memory.hpp"

#include <malloc.h>

namespace vornix::tui {

void release_freed_memory() { ::malloc_trim(0); }

}  // namespace vornix::tui
