// The frame writer replayed through a terminal: a small model of what an
// xterm-like terminal does with the bytes (cursor movements, looks, text,
// wide characters, the margin) starts from the old frame, takes the bytes
// the writer made for the new one, and must then show the new frame, cell
// for cell. The terminals are real terminfo descriptions: xterm-256color,
// xterm (eight colours) and vt100 (no colours, no column address).

#include <term/frame_writer.hpp>
#include <term/terminal_strings.hpp>
#include <term/unicode.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace term {
namespace {

// What a terminal shows: cells with their look, the cursor, the look in
// force. Writing over half of a wide character blanks its other half, as
// terminals do; a character in the last column leaves the cursor there,
// waiting to wrap (xterm's delayed wrap). Any sequence it does not know
// fails the test.
class TerminalModel {
 public:
  explicit TerminalModel(const Buffer& start) : screen_(start) {}

  const Buffer& screen() const { return screen_; }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const unsigned char c = static_cast<unsigned char>(bytes[0]);
      if (c == 0x1b) {
        bytes.remove_prefix(escape(bytes));
        continue;
      }
      if (c < 0x20) {
        control(static_cast<char>(c));
        bytes.remove_prefix(1);
        continue;
      }
      const Utf8Step step = decode_utf8(bytes);
      bytes.remove_prefix(step.length);
      print(step.code_point);
    }
  }

 private:
  void control(char c) {
    wrap_pending_ = false;
    switch (c) {
      case '\r': x_ = 0; break;
      case '\n':
        ASSERT_LT(y_ + 1, screen_.height()) << "a line feed on the bottom row scrolls the screen";
        ++y_;
        break;
      case '\b': x_ = std::max(0, x_ - 1); break;
      case 0x0f: break;  // shift in: the normal character set
      default: ADD_FAILURE() << "unknown control character " << static_cast<int>(c);
    }
  }

  // Returns the bytes the sequence took.
  std::size_t escape(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes[1] == '(') return 3;  // character set: the normal one
    if (bytes.size() < 3 || bytes[1] != '[') {
      ADD_FAILURE() << "unknown escape sequence";
      return bytes.size();
    }
    std::size_t end = 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F) {
      ++end;
    }
    if (end >= bytes.size()) {
      ADD_FAILURE() << "a sequence cut short";
      return bytes.size();
    }
    csi(bytes.substr(2, end - 2), bytes[end]);
    return end + 1;
  }

  static std::vector<int> numbers(std::string_view text) {
    std::vector<int> out{0};
    for (char c : text) {
      if (c == ';') {
        out.push_back(0);
      } else {
        out.back() = out.back() * 10 + (c - '0');
      }
    }
    return out;
  }

  void csi(std::string_view parameters, char final) {
    if (!parameters.empty() && parameters[0] == '?') {
      ADD_FAILURE() << "a frame sets no terminal modes";
      return;
    }
    const std::vector<int> n = numbers(parameters);
    const int first = std::max(1, n[0]);
    const auto clamp_cursor = [&] {
      x_ = std::clamp(x_, 0, screen_.width() - 1);
      y_ = std::clamp(y_, 0, screen_.height() - 1);
    };
    wrap_pending_ = final == 'm' && wrap_pending_;
    switch (final) {
      case 'H':
        y_ = first - 1;
        x_ = (n.size() > 1 ? std::max(1, n[1]) : 1) - 1;
        break;
      case 'G': x_ = first - 1; break;
      case 'd': y_ = first - 1; break;
      case 'C': x_ += first; break;
      case 'D': x_ -= first; break;
      case 'A': y_ -= first; break;
      case 'B': y_ += first; break;
      case 'J': {
        // 0: from the cursor on (what vt100's clear uses, after homing the
        // cursor); 2: everything.
        ASSERT_TRUE(n[0] == 0 || n[0] == 2) << "only the screen from the cursor on, or all of it, is erased";
        const std::size_t from = n[0] == 2 ? 0 : static_cast<std::size_t>(y_ * screen_.width() + x_);
        for (std::size_t i = from; i < static_cast<std::size_t>(screen_.width() * screen_.height()); ++i) {
          screen_.at(static_cast<int>(i) % screen_.width(), static_cast<int>(i) / screen_.width()) = Cell{.bg = pen_.bg};
        }
        break;
      }
      case 'm': sgr(n); break;
      default: ADD_FAILURE() << "unknown sequence CSI " << parameters << final;
    }
    clamp_cursor();
  }

  static Color indexed(int n) { return static_cast<Color>(static_cast<int>(Color::Black) + n); }

  void sgr(const std::vector<int>& n) {
    for (std::size_t i = 0; i < n.size(); ++i) {
      const int p = n[i];
      if (p == 0) {
        pen_ = Cell{};
      } else if (p == 1) {
        pen_.bold = true;
      } else if (p >= 30 && p <= 37) {
        pen_.fg = indexed(p - 30);
      } else if (p == 39) {
        pen_.fg = Color::Reset;
      } else if (p >= 40 && p <= 47) {
        pen_.bg = indexed(p - 40);
      } else if (p == 49) {
        pen_.bg = Color::Reset;
      } else if (p >= 90 && p <= 97) {
        pen_.fg = indexed(p - 90 + 8);
      } else if (p >= 100 && p <= 107) {
        pen_.bg = indexed(p - 100 + 8);
      } else {
        ADD_FAILURE() << "unknown look " << p;
      }
    }
  }

  // Frees (x, y) from the wide character that overlaps it.
  void break_wide(int x, int y) {
    if (screen_.at(x, y).covered() && x > 0) screen_.at(x - 1, y).symbol = " ";
    if (x + 1 < screen_.width() && screen_.at(x + 1, y).covered()) screen_.at(x + 1, y).symbol = " ";
  }

  void print(char32_t c) {
    const int w = char_width(c);
    if (w == 0) {
      ASSERT_GT(last_x_, -1) << "a combining mark with nothing before it";
      append_utf8(screen_.at(last_x_, last_y_).symbol, c);
      return;
    }
    if (wrap_pending_) {
      ADD_FAILURE() << "a character written past the right margin at row " << y_;
      return;
    }
    ASSERT_LE(x_ + w, screen_.width()) << "a wide character cut at the margin";
    break_wide(x_, y_);
    if (w == 2) break_wide(x_ + 1, y_);
    Cell& cell = screen_.at(x_, y_);
    cell = pen_;
    cell.symbol.clear();
    append_utf8(cell.symbol, c);
    if (w == 2) {
      screen_.at(x_ + 1, y_) = pen_;
      screen_.at(x_ + 1, y_).symbol.clear();
    }
    last_x_ = x_;
    last_y_ = y_;
    x_ += w;
    if (x_ >= screen_.width()) {
      x_ = screen_.width() - 1;
      wrap_pending_ = true;
    }
  }

  Buffer screen_;
  int x_ = 0;
  int y_ = 0;
  int last_x_ = -1;
  int last_y_ = 0;
  bool wrap_pending_ = false;
  Cell pen_;
};

TerminalStrings strings_of(const char* name) {
  auto strings = TerminalStrings::load(name);
  EXPECT_TRUE(strings) << name << ": " << (strings ? "" : strings.error().message);
  return strings ? *strings : TerminalStrings{};
}

// xterm-256color with only an absolute cursor address to move by, and no
// way to clear the screen.
TerminalStrings bare_strings() {
  TerminalStrings s = strings_of("xterm-256color");
  s.column_address = s.row_address = s.parm_right = s.parm_left = ParameterizedString();
  s.cursor_right = s.cursor_left = s.cursor_up = s.cursor_down = s.carriage_return = s.clear_screen = "";
  return s;
}

struct NamedStrings {
  const char* name;
  TerminalStrings strings;
};

std::vector<NamedStrings> terminals() {
  return {{"xterm-256color", strings_of("xterm-256color")},
          {"xterm (eight colours)", strings_of("xterm")},
          {"vt100 (no colours, no column address)", strings_of("vt100")},
          {"cursor address only, no clear", bare_strings()}};
}

// `frame` as a terminal with these strings can show it: with eight colours
// the bright ones are bold of the base colour (a bright background shows as
// the base colour), without colours there are none.
Buffer as_shown_by(const TerminalStrings& strings, Buffer frame) {
  const int colors = static_cast<int>(strings.foreground.size());
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      Cell& cell = frame.at(x, y);
      for (Color* c : {&cell.fg, &cell.bg}) {
        const int n = static_cast<int>(*c) - static_cast<int>(Color::Black);
        if (*c == Color::Reset || n < colors) continue;
        if (colors == 8) {
          if (c == &cell.fg) cell.bold = true;
          *c = static_cast<Color>(static_cast<int>(*c) - 8);
        } else {
          *c = Color::Reset;
        }
      }
    }
  }
  return frame;
}

// Cell for cell, as the terminal shows them: a covered cell only needs to
// be covered (its look is its wide character's).
std::string differences(const Buffer& shown, const Buffer& expected) {
  if (shown.width() != expected.width() || shown.height() != expected.height()) return "sizes differ";
  std::ostringstream out;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const Cell& a = shown.at(x, y);
      const Cell& b = expected.at(x, y);
      const bool same = b.covered() ? a.covered() : a == b;
      if (same) continue;
      out << "(" << x << "," << y << "): shows \"" << a.symbol << "\" " << color_name(a.fg) << "/"
          << color_name(a.bg) << (a.bold ? " bold" : "") << ", expected \"" << b.symbol << "\" "
          << color_name(b.fg) << "/" << color_name(b.bg) << (b.bold ? " bold" : "") << "\n";
    }
  }
  return out.str();
}

// How many control sequences CSI ... `final` the bytes hold.
int sequences(const std::string& bytes, char final) {
  int count = 0;
  for (auto at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
    if (end < bytes.size() && bytes[end] == final) ++count;
  }
  return count;
}

// What a terminal shows before the first frame: anything.
Buffer garbage(int width, int height) {
  Buffer buf(width, height);
  for (int y = 0; y < height; y += 2) buf.set_string(0, y, "garbage on the screen 中文", Style{.bg = Color::Red});
  return buf;
}

Buffer frame(int width, int height, const std::vector<std::pair<std::string, Style>>& rows) {
  Buffer buf(width, height);
  for (std::size_t y = 0; y < rows.size(); ++y) buf.set_string(0, static_cast<int>(y), rows[y].first, rows[y].second);
  return buf;
}

struct FrameCase {
  std::string name;
  Buffer before;
  Buffer after;
  // On xterm-256color, the most cursor addresses, looks and moves to the
  // right the update may take (-1: not checked).
  int most_addresses = -1;
  int most_looks = -1;
  int most_moves_right = -1;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

std::vector<FrameCase> frame_cases() {
  const Style plain{};
  const Style red{.fg = Color::Red};
  const Style bold_green{.fg = Color::Green, .bold = true};
  std::vector<FrameCase> cases;
  cases.push_back({"one_cell", frame(10, 3, {{"", plain}, {"abcdef", plain}}),
                   frame(10, 3, {{"", plain}, {"abcXef", plain}}), 1, 0});
  cases.push_back({"a_wide_glyph_over_two_narrow_ones", frame(10, 2, {{"ab中cd", plain}}),
                   frame(10, 2, {{"a文中cd", plain}})});
  cases.push_back({"two_narrow_ones_over_a_wide_glyph", frame(10, 2, {{"a中bc", plain}}),
                   frame(10, 2, {{"axybc", plain}})});
  cases.push_back({"a_narrow_one_over_a_wide_glyphs_right_half", frame(10, 2, {{"a中bc", plain}}),
                   frame(10, 2, {{"a y", plain}})});
  cases.push_back({"a_wide_glyph_moved_by_one", frame(10, 2, {{"中文", plain}}), frame(10, 2, {{" 中文", plain}})});
  cases.push_back({"combining_marks", frame(10, 2, {{"cafe", plain}}), frame(10, 2, {{"cafe\u0301s", plain}})});
  {
    Buffer blue = frame(10, 3, {});
    blue.set_style(Rect{2, 1, 5, 1}, Style{.bg = Color::Blue});
    cases.push_back({"a_style_on_blank_cells", frame(10, 3, {}), blue, 1, 1});
  }
  // Bold and green before the run (two sequences), nothing inside it.
  cases.push_back({"the_look_set_once_for_a_run", frame(20, 2, {{"........", plain}}),
                   frame(20, 2, {{"RRRRRRRR", bold_green}}), 1, 2});
  cases.push_back({"bold_and_colour_given_back", frame(20, 2, {{"aaaa", bold_green}, {"bbbb", red}}),
                   frame(20, 2, {{"aaaa", plain}, {"bbbb", plain}})});
  cases.push_back({"bright_colours", frame(20, 2, {}),
                   frame(20, 2, {{"gray", Style{.fg = Color::DarkGray}},
                                 {"white", Style{.fg = Color::White, .bg = Color::LightBlue}}})});
  // Two unchanged cells between two changed ones are written again, which
  // is shorter than moving over them.
  cases.push_back({"a_short_gap_written_again", frame(20, 1, {{"190.25", plain}}), frame(20, 1, {{"191.20", plain}}),
                   1, 0, 0});
  cases.push_back({"rows_far_apart", frame(30, 8, {{"top", plain}}),
                   frame(30, 8, {{"top", plain}, {"", plain}, {"", plain}, {"", plain}, {"", plain}, {"", plain},
                                 {"", plain}, {"  bottom", plain}})});
  cases.push_back({"the_last_column_and_the_bottom_right_cell", frame(6, 3, {{"abcdef", plain}, {"ghijkl", plain}}),
                   frame(6, 3, {{"abcdeF", plain}, {"Ghijkl", plain}, {"mnopqr", red}})});
  cases.push_back({"a_resize", frame(8, 3, {{"old", plain}, {"frame", red}}),
                   frame(12, 5, {{"new", plain}, {"", plain}, {"中文 frame", bold_green}})});
  return cases;
}

class FrameReplay : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReplay, LeavesTheTerminalShowingTheNewFrame) {
  const FrameCase& c = GetParam();
  for (const auto& [name, strings] : terminals()) {
    SCOPED_TRACE(name);
    FrameWriter writer(strings);
    TerminalModel model(garbage(c.before.width(), c.before.height()));
    std::string bytes;
    writer.redraw(c.before, bytes);
    model.feed(bytes);
    ASSERT_EQ(differences(model.screen(), as_shown_by(strings, c.before)), "") << "the old frame, drawn whole";

    bytes.clear();
    writer.update(c.before, c.after, bytes);
    // After a resize the terminal shows anything.
    if (c.after.width() != c.before.width()) model = TerminalModel(garbage(c.after.width(), c.after.height()));
    model.feed(bytes);
    EXPECT_EQ(differences(model.screen(), as_shown_by(strings, c.after)), "")
        << "bytes: " << ::testing::PrintToString(bytes);
    if (std::string_view(name) != "xterm-256color") continue;
    const std::string shown = ::testing::PrintToString(bytes);
    if (c.most_addresses >= 0) {
      EXPECT_LE(sequences(bytes, 'H'), c.most_addresses) << shown;
    }
    if (c.most_looks >= 0) {
      EXPECT_LE(sequences(bytes, 'm'), c.most_looks) << shown;
    }
    if (c.most_moves_right >= 0) {
      EXPECT_LE(sequences(bytes, 'C'), c.most_moves_right) << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Term, FrameReplay, ::testing::ValuesIn(frame_cases()),
                         [](const auto& case_info) { return case_info.param.name; });

TEST(FrameWriter, UnchangedFramesWriteNothing) {
  FrameWriter writer(strings_of("xterm-256color"));
  const Buffer same = frame(20, 4, {{"abc 中文", Style{.fg = Color::Cyan}}, {"def", Style{.bold = true}}});
  std::string bytes;
  writer.update(same, same, bytes);
  EXPECT_EQ(bytes, "");
}

// Auto margins without the delayed wrap: a character in the bottom-right
// cell would scroll the screen, so that cell is never written.
TEST(FrameWriter, LeavesTheBottomRightCellAloneWhereWritingItScrolls) {
  TerminalStrings strings = strings_of("xterm-256color");
  strings.bottom_right_scrolls = true;
  FrameWriter writer(strings);
  std::string bytes;
  writer.redraw(frame(4, 2, {{"abcd", Style{}}, {"efgh", Style{}}}), bytes);
  EXPECT_NE(bytes.find("efg"), std::string::npos);
  EXPECT_EQ(bytes.find("h"), std::string::npos) << ::testing::PrintToString(bytes);
}

// Frames that change at random from the one before, in random places, with
// random text (wide and combining characters among it) and looks, some only
// in a band of rows that is all the update is asked about. The seed is fixed:
// a failure repeats.
TEST(FrameWriter, ARandomSequenceOfFramesReplaysToEachFrame) {
  const std::vector<std::string> pieces = {"a", "bc", "中", "文字", "e\u0301", " ", "  ", "x中y", "│", "0.25"};
  const std::vector<Style> looks = {Style{},
                                    Style{.fg = Color::Red},
                                    Style{.fg = Color::Green, .bold = true},
                                    Style{.fg = Color::White, .bg = Color::Blue, .bold = true},
                                    Style{.bg = Color::DarkGray},
                                    Style{.fg = Color::Reset, .bg = Color::Reset, .bold = false}};
  for (const auto& [name, strings] : terminals()) {
    SCOPED_TRACE(name);
    std::mt19937 random(20260315);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (const auto& [width, height] : {std::pair{16, 6}, std::pair{41, 12}}) {
      FrameWriter writer(strings);
      Buffer shown(width, height);
      TerminalModel model(garbage(width, height));
      std::string bytes;
      writer.redraw(shown, bytes);
      model.feed(bytes);
      for (int step = 0; step < 300; ++step) {
        Buffer next = shown;
        const bool band = pick(4) == 0;
        const int top = band ? pick(height) : 0;
        const int bottom = band ? top + 1 + pick(height - top) : height;
        for (int change = 1 + pick(band ? 3 : 12); change > 0; --change) {
          const int x = pick(width);
          const int y = top + pick(bottom - top);
          if (pick(5) == 0) {
            next.clear(Rect{x, y, 1 + pick(width), 1 + pick(bottom - y)});
          } else if (pick(5) == 0) {
            next.set_style(Rect{x, y, 1 + pick(width), 1}, looks[static_cast<std::size_t>(pick(6))]);
          } else {
            next.set_string(x, y, pieces[static_cast<std::size_t>(pick(10))], looks[static_cast<std::size_t>(pick(6))]);
          }
        }
        bytes.clear();
        // Every other step the writer also brings `shown` to `next`, as
        // the terminal's part frames rely on.
        const bool in_place = step % 2 == 1;
        if (in_place) {
          writer.update_in_place(shown, next, bytes, top, bottom);
        } else {
          writer.update(shown, next, bytes, top, bottom);
        }
        model.feed(bytes);
        const std::string wrong = differences(model.screen(), as_shown_by(strings, next));
        ASSERT_EQ(wrong, "") << width << "x" << height << ", step " << step << ", rows " << top << "-" << bottom
                             << ", bytes " << ::testing::PrintToString(bytes);
        if (in_place) {
          ASSERT_TRUE(shown == next) << width << "x" << height << ", step " << step;
        } else {
          shown = std::move(next);
        }
      }
    }
  }
}

}  // namespace
}  // namespace term
