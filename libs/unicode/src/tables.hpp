#pragma once
// The generated character table (tables.cpp, written by
// scripts/unicode-tables): sorted, disjoint ranges of code points that are
// not plain one-column characters.

#include <cstdint>
#include <span>

namespace unicode::detail {

enum class Kind : std::uint8_t {
  Narrow,          // one column; not stored in the table
  Wide,            // two columns
  Mark,            // drawn on the character before it
  Hidden,          // never sent to a terminal
  Unassigned,      // no character yet, one column
  UnassignedWide,  // no character yet, two columns by East Asian Width's default
};

struct Range {
  char32_t first;
  char32_t last;
  Kind kind;
};

extern const std::span<const Range> kTable;

}  // namespace unicode::detail
