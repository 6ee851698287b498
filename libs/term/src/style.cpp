/*
 * Maps a Color to its name as a string literal, so the caller has nothing to free.
 */
#include <term/style.hpp>

namespace term {

const char* color_name(Color c) {
  switch (c) {
    case Color::Reset: return "Reset";
    case Color::Black: return "Black";
    case Color::Red: return "Red";
    case Color::Green: return "Green";
    case Color::Yellow: return "Yellow";
    case Color::Blue: return "Blue";
    case Color::Magenta: return "Magenta";
    case Color::Cyan: return "Cyan";
    case Color::Gray: return "Gray";
    case Color::DarkGray: return "DarkGray";
    case Color::LightRed: return "LightRed";
    case Color::LightGreen: return "LightGreen";
    case Color::LightYellow: return "LightYellow";
    case Color::LightBlue: return "LightBlue";
    case Color::LightMagenta: return "LightMagenta";
    case Color::LightCyan: return "LightCyan";
    case Color::White: return "White";
  }
  // Reached only by a value outside the cases above, such as a cast integer; without a default,
  // compilers can warn about an enumerator that lacks a case.
  return "?";
}

}  // namespace term
