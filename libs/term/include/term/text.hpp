#pragma once
// Styled text: a Span is a run of text in one style; a Line is a row of
// spans with a style of its own underneath them and an alignment.

#include <term/buffer.hpp>
#include <term/style.hpp>

#include <optional>
#include <string>
#include <vector>

namespace term {

enum class Alignment { Left, Center, Right };

struct Span {
  std::string content;
  Style style{};

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT: implicit on purpose
  Span(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT

  int width() const;
  bool operator==(const Span&) const = default;
};

struct Line {
  std::vector<Span> spans{};
  Style style{};  // under every span (its cells only): a span's own style is patched on top
  // Absent: the alignment of the widget that draws the line.
  std::optional<Alignment> alignment{};

  Line() = default;
  Line(std::string text, Style s = {}) : spans{Span(std::move(text))}, style(s) {}  // NOLINT
  Line(const char* text, Style s = {}) : spans{Span(text)}, style(s) {}             // NOLINT
  Line(std::vector<Span> runs, Style s = {}) : spans(std::move(runs)), style(s) {}  // NOLINT

  Line& aligned(Alignment a) {
    alignment = a;
    return *this;
  }

  int width() const;
  bool operator==(const Line&) const = default;
};

// Draws `line` on row area.y of `area`: the spans are written at the
// alignment's offset (Left: 0, Right: the area's width minus the line's
// width, Center: half of that, rounded down), each in the line's style with
// the span's own style patched on top. Only the cells the text covers are
// touched, so two lines may share a row (a left and a right-aligned one).
// Text that does not fit is cut at the area's right edge (the start of the
// line stays visible, whatever the alignment).
void render_line(const Line& line, const Rect& area, Buffer& buf, Alignment fallback = Alignment::Left);

}  // namespace term
