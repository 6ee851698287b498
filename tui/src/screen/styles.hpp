#pragma once
// The recurring looks of the screen. Every region draws with these names so
// that "a label" or "the selected row" looks the same everywhere.

#include <term/style.hpp>

namespace vornix::tui::styles {

inline constexpr term::Color kGray = term::Color::Gray;
inline constexpr term::Color kDarkGray = term::Color::DarkGray;

inline const term::Style kLabel{.fg = term::Color::Gray};
inline const term::Style kHint{.fg = term::Color::DarkGray};
inline const term::Style kValue{.fg = term::Color::White};
inline const term::Style kStrongValue{.fg = term::Color::White, .bold = true};
inline const term::Style kTableHeader{.fg = term::Color::Yellow, .bold = true};
inline const term::Style kSelectedRow{.fg = term::Color::White, .bg = term::Color::Blue, .bold = true};
inline const term::Style kFocusedBorder{.fg = term::Color::Cyan};
inline const term::Style kUnfocusedBorder{.fg = term::Color::Gray};
// A row that has just filled, for a moment.
inline const term::Style kFlash{.fg = term::Color::Black, .bg = term::Color::Yellow, .bold = true};
// The focused text field of a form: its text, then the "▌" cursor.
inline const term::Style kFocusedField{.fg = term::Color::Black, .bg = term::Color::White, .bold = true};
// A value the form filled in, in the focused field: selected, so that the
// first character typed replaces it.
inline const term::Style kSelectedFieldText{.fg = term::Color::Black, .bg = term::Color::Cyan, .bold = true};

inline term::Style fg(term::Color colour) { return term::Style{.fg = colour}; }
inline term::Style fg_bold(term::Color colour) { return term::Style{.fg = colour, .bold = true}; }
inline term::Style badge(term::Color text, term::Color background) {
  return term::Style{.fg = text, .bg = background, .bold = true};
}

}  // namespace vornix::tui::styles
