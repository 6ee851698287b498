// The status line: help text by connection state, the message, the version.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the one-row status line into an off-screen buffer and compares the characters and colours
// that come out. The setup function of a StatusCase brings a fresh App into one state, then the
// parameterized test matches the start of the row with left and its end with the version label.
// The tests after the table cover the colours of help and message and a line too narrow for both
// sides. Rows are compared with their padding blanks.
struct StatusCase {
  const char* name;
  std::function<void(App&)> setup;
  const char* left;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// StatusCase. Without it a failure would print the bytes of the struct instead of the case name.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, LeftTextAndVersionOnTheRight) {
  App app;
  GetParam().setup(app);
  // Wide enough for the longest message and help: a narrower line gives the
  // version label up to the message.
  const auto buf = draw(190, 1, [&](term::Rect area, term::Buffer& b) { render_status_line(app, area, b); });
  const std::string text = buf.line_text(0);
  EXPECT_TRUE(text.starts_with(GetParam().left)) << text;
  EXPECT_TRUE(text.ends_with("v0.9.9 (550e10f7) ")) << text;
  EXPECT_EQ(style_of(buf, 0, "v0.9.9 (550e10f7)"), look(Color::DarkGray));
}

INSTANTIATE_TEST_SUITE_P(
    States, StatusLine,
    ::testing::Values(
        StatusCase{"disconnected", [](App&) {}, " c:connect  m:messages  Esc:config  q:quit "},
        StatusCase{"connecting", [](App& a) { a.connecting = true; }, " connecting…  q:quit "},
        StatusCase{"connected",
                   [](App& a) { connect(a); },
                   " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  m:messages  "
                   "Esc:config  q:quit "},
        StatusCase{"message_then_help_without_leading_space",
                   [](App& a) { a.status = "Not connected — press c to connect"; },
                   " Not connected — press c to connect   c:connect  m:messages  Esc:config  q:quit "},
        StatusCase{"stream_closed_message_while_held",
                   [](App& a) {
                     // The App stays connected while its stream is closed, so the help behind the
                     // message is still the connected one, beginning with ↑↓/jk:select rather than
                     // c:connect.
                     connect(a);
                     a.stream_closed = true;
                     a.status = "Stream closed — press d, then c to reconnect";
                   },
                   " Stream closed — press d, then c to reconnect   ↑↓/jk:select  Tab:focus"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(StatusLineLook, HelpGrayMessageWhiteOnDarkGray) {
  App app;
  auto buf = draw(80, 1, [&](term::Rect area, term::Buffer& b) { render_status_line(app, area, b); });
  EXPECT_EQ(style_of(buf, 0, " c:connect  m:messages  Esc:config  q:quit"), look(Color::Gray));
  app.status = "Config saved";
  buf = draw(80, 1, [&](term::Rect area, term::Buffer& b) { render_status_line(app, area, b); });
  EXPECT_EQ(style_of(buf, 0, " Config saved "), look(Color::White, Color::DarkGray));
  EXPECT_EQ(style_of(buf, 0, "c:connect  m:messages  Esc:config  q:quit"), look(Color::Gray));
  // The message with a blank on both sides takes 14 columns, 0 to 13, so column 14 is the first
  // one past its background.
  EXPECT_EQ(buf.style_at(14, 0), look(Color::Reset));  // the gap between them
}

TEST(StatusLineLook, VersionWinsWhereBothMeet) {
  App app;
  connect(app);
  const auto buf = draw(40, 1, [&](term::Rect area, term::Buffer& b) { render_status_line(app, area, b); });
  // The version label and its trailing blank take 18 columns, which leaves the help 22 of the 40
  // and cuts it inside Tab:focus.
  EXPECT_EQ(buf.line_text(0), " ↑↓/jk:select  Tab:focv0.9.9 (550e10f7) ");
}

}  // namespace
}  // namespace vornix::tui
