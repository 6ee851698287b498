#pragma once
// Giving freed memory back to the system after a large order list.
//
// A list of thousands of orders passes through several short-lived forms on
// its way in (the push frame's JSON, the decoded list, the journal's copy).
// Once they are freed the allocator keeps their pages for reuse, and the
// process would go on holding tens of megabytes it no longer uses.

#include <cstddef>

namespace vornix::tui {

// An order list at least this long is followed by release_freed_memory().
inline constexpr std::size_t kLargeOrderList = 1000;

// Hands the allocator's free pages (of every thread's heap) back to the
// system. Takes a few milliseconds on a large heap: call it after large
// lists only.
void release_freed_memory();

}  // namespace vornix::tui
