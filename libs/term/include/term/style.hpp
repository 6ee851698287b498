#pragma once
// Colours and styles.
//
// Color: the terminal's default colour (Reset) and its sixteen named colours.
// Gray is the normal "white" of the eight-colour set, White the bright one;
// DarkGray is the bright "black".
//
// Style is a patch: each field that is set overrides, each field left unset
// keeps what lies below. Patching {fg=Green} onto a cell styled white-on-blue
// gives green-on-blue. Written with designated initialisers:
//   Style{.fg = Color::White, .bg = Color::Blue, .bold = true}

#include <cstdint>
#include <optional>

namespace term {

// One byte: every cell of both screen buffers holds two of them.
enum class Color : std::uint8_t {
  Reset,
  Black,
  Red,
  Green,
  Yellow,
  Blue,
  Magenta,
  Cyan,
  Gray,
  DarkGray,
  LightRed,
  LightGreen,
  LightYellow,
  LightBlue,
  LightMagenta,
  LightCyan,
  White,
};

struct Style {
  std::optional<Color> fg{};
  std::optional<Color> bg{};
  std::optional<bool> bold{};

  // `over` laid on top of this style.
  Style patched(const Style& over) const {
    return Style{over.fg ? over.fg : fg, over.bg ? over.bg : bg, over.bold ? over.bold : bold};
  }

  bool operator==(const Style&) const = default;
};

// A short readable name ("Red", "DarkGray", "Reset") for test messages.
const char* color_name(Color c);

}  // namespace term
