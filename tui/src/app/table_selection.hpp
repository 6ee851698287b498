#pragma once
// A table's selection held by the identity of the selected item, not only by
// its row: lists re-sort and grow at the top while the user looks at them,
// and an action must hit the item the user chose, never the one that slid
// into its row.

#include <optional>
#include <string>

#include <term/table.hpp>

namespace vornix::tui {

struct TableSelection : term::TableState {
  // The selected item's key (a position's or an order's identity); the row
  // index in `selected` follows it at every list change.
  std::optional<std::string> key;
  // The rows the table showed at its last frame: what PgUp and PgDn move by.
  std::size_t page = 0;

  TableSelection() = default;
  // Resetting to a plain table state (as a disconnect does) forgets the
  // selected item too.
  TableSelection& operator=(const term::TableState& state) {
    term::TableState::operator=(state);
    key.reset();
    return *this;
  }
};

}  // namespace vornix::tui
