// The session's message log: every status message, whole, in order, with
// its local time; the last 1,000; each up to 16 KiB, longer ones marked as
// cut; and the popup that shows it, newest at the bottom.

#include <string>
#include <vector>

#include "keys/message_log_keys.hpp"
#include "keys/normal_key.hpp"
#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

// Assigning to app.status is what feeds the log. Five assignments leave four messages: the empty
// text clears the status without an entry, and the second "Refreshed" gets its own.
TEST(MessageLog, KeepsWholeTextsInOrderWithTheirTime) {
  App app;
  const std::string long_reason(300, 'r');
  app.status = "Connecting to dxTrade…";
  app.status = "";
  app.status = "Buy error: HTTP error: HTTP 400: " + long_reason;
  app.status = "Refreshed";
  app.status = "Refreshed";
  const auto& messages = app.status.log().messages();
  ASSERT_EQ(messages.size(), 4u) << "an empty status is not a message; a repeated one is";
  EXPECT_EQ(messages[0].text, "Connecting to dxTrade…");
  EXPECT_EQ(messages[1].text, "Buy error: HTTP error: HTTP 400: " + long_reason);
  EXPECT_EQ(messages[3].text, "Refreshed");
  for (const auto& message : messages) {
    // The time comes from the real clock, so only its shape can be checked: eight characters with
    // colons at 2 and 5, as in 14:30:45. The ASSERT on the length protects the two index accesses
    // after it.
    ASSERT_EQ(message.time.size(), 8u) << message.time;
    EXPECT_EQ(message.time[2], ':');
    EXPECT_EQ(message.time[5], ':');
    EXPECT_FALSE(message.cut);
  }
}

// Works on a MessageLog of its own with times passed in, so no clock is involved. Of the messages
// 0 to 1004 the five oldest are dropped, which makes message 5 the first.
TEST(MessageLog, KeepsTheLastThousandAndCutsLongTextsAtWholeCharacters) {
  MessageLog log;
  for (int i = 0; i < 1005; ++i) log.add("message " + std::to_string(i), "12:00:00");
  ASSERT_EQ(log.messages().size(), 1000u);
  EXPECT_EQ(log.messages().front().text, "message 5");
  EXPECT_EQ(log.messages().back().text, "message 1004");

  // 16 KiB of "a" with a three-byte character across the limit.
  const std::string huge = std::string(MessageLog::kMaxBytes - 1, 'a') + "€tail";
  // One byte is free before the limit, but "€" needs three. The cut therefore falls before the
  // character, and the stored text is one byte shorter than the limit instead of ending in a
  // broken character.
  log.add(huge, "12:00:01");
  EXPECT_TRUE(log.messages().back().cut);
  EXPECT_EQ(log.messages().back().text, std::string(MessageLog::kMaxBytes - 1, 'a'));
  // A text of exactly the limit is kept whole and not marked as cut.
  const std::string exact(MessageLog::kMaxBytes, 'b');
  log.add(exact, "12:00:02");
  EXPECT_FALSE(log.messages().back().cut);
  EXPECT_EQ(log.messages().back().text, exact);
}

// In 16 rows the title is on row 1, the messages on rows 2 to 12 and the key hints on row 13, so
// 11 of the 30 one-line messages show at a time.
TEST(MessageLog, PopupShowsTheNewestAtTheBottomAndScrolls) {
  App app;
  for (int i = 1; i <= 30; ++i) app.status = "message " + std::to_string(i);
  EXPECT_FALSE(normal_key(app, term::KeyEvent::character(U'm')));
  ASSERT_EQ(app.mode, Mode::MessageLog);
  term::Buffer buf(60, 16);
  render(app, buf.area(), buf);
  EXPECT_NE(row(buf, 1).find("Messages (30)"), std::string::npos) << row(buf, 1);
  EXPECT_NE(row(buf, 12).find("message 30"), std::string::npos) << row(buf, 12);
  EXPECT_NE(row(buf, 13).find("Esc:close"), std::string::npos) << row(buf, 13);

  // The scroll counts from the newest message backwards: one step up puts message 29 on the bottom
  // line.
  message_log_key(app, term::KeyEvent::key(term::KeyCode::Up));
  render(app, buf.area(), buf);
  EXPECT_NE(row(buf, 12).find("message 29"), std::string::npos) << row(buf, 12);

  message_log_key(app, term::KeyEvent::key(term::KeyCode::Home));
  render(app, buf.area(), buf);
  EXPECT_NE(row(buf, 2).find("message 1"), std::string::npos) << row(buf, 2);
  // 30 lines less the 11 shown gives 19. It is read after render() because drawing holds it to
  // that range. The text check alone would also accept message 10 to 19.
  EXPECT_EQ(app.message_log_scroll, 19u) << "kept within the lines there are (30 lines, 11 shown)";

  message_log_key(app, term::KeyEvent::character(U'm'));
  EXPECT_EQ(app.mode, Mode::Normal);
}

// The end of the message is what counts: "single)" would be the first thing lost if the line were
// cut at the border.
TEST(MessageLog, APopupLineWrapsALongMessageInsteadOfCuttingIt) {
  App app;
  app.status = "Buy error: HTTP error: HTTP 400: unknown symbol \"ZZZZ\" (from https://dx.example/api/orders/single)";
  app.mode = Mode::MessageLog;
  term::Buffer buf(40, 12);
  render(app, buf.area(), buf);
  std::string shown;
  for (int y = 2; y < 10; ++y) {
    std::string line = row(buf, y);
    // Joins the rows between the borders, so the test does not fix on which row a word lands. The
    // offsets are bytes, and the length check keeps substr from starting past the end of a short
    // row, which would throw.
    if (line.size() > 2) shown += line.substr(2, line.rfind("│") == std::string::npos ? std::string::npos : line.rfind("│") - 2);
  }
  EXPECT_NE(shown.find("unknown symbol"), std::string::npos) << shown;
  EXPECT_NE(shown.find("single)"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vornix::tui
