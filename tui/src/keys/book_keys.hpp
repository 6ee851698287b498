#pragma once
// The main screen's keys for the book: paging through the focused table, the
// working-orders filter, the watchlist's keys, and Shift+Tab. Asked before
// every other key of Normal mode; a symbol being typed into the watchlist
// takes every key.
//
//   PgUp/PgDn: a page up or down;  Home/"g", End/"G": the first, the last row;
//   Shift+Tab: focus the table before;  "o": working orders only, or all;
//   "w", "/": type a symbol into the watchlist;  Del: remove the selected
//   watchlist symbol;  "x" with the watchlist focused: says what x acts on
//   instead of closing or cancelling anything.

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// Handles the key when it is one of these (true), else leaves it (false).
bool book_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
