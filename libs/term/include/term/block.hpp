#pragma once
// A box: any of the four borders, drawn with single-line box characters in
// the border style, and an optional title written into the top border from
// its second column (or aligned right or centred between the corners), cut
// before the top-right corner. `style` is patched onto the whole area first,
// then `border_style` onto the border cells; the title is written over the
// border, so it shows in the border's colours unless its own style says
// otherwise.

#include <term/buffer.hpp>
#include <term/rect.hpp>
#include <term/style.hpp>
#include <term/text.hpp>

#include <cstdint>
#include <optional>

namespace term {

struct Borders {
  static constexpr std::uint8_t None = 0;
  static constexpr std::uint8_t Top = 1;
  static constexpr std::uint8_t Right = 2;
  static constexpr std::uint8_t Bottom = 4;
  static constexpr std::uint8_t Left = 8;
  static constexpr std::uint8_t All = Top | Right | Bottom | Left;
};

struct Block {
  std::uint8_t borders = Borders::All;
  Style border_style{};
  Style style{};
  std::optional<Line> title{};  // drawn only when there is a top border
  Alignment title_alignment = Alignment::Left;

  // The area inside the borders (zero-sized when the borders take it all).
  Rect inner(const Rect& area) const;
  void render(const Rect& area, Buffer& buf) const;
};

// A widget's frame: fills `area` (as much of it as lies on the buffer) with
// `style`, draws `block` around it when there is one, and gives the area
// inside; an empty Rect when none of the area lies on the buffer.
Rect render_frame(const Rect& area, Buffer& buf, const Style& style, const std::optional<Block>& block);

}  // namespace term
