// How the broker's answers read in the status line: the order id of a JSON
// answer, and the server's reason for a refusal ahead of its URL.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/answers.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using testing::ch;
using testing::press;

TEST(Answers, AJsonAnswerNamingAnOrderShowsItsId) {
  struct Case {
    std::string answer;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {R"({"orderId":5002,"requestId":"gwt-uid-931-x"})", "order 5002"},
      {R"({"orderId":"A-77"})", "order A-77"},
      {R"({"orderChainId":9001})", "order 9001"},
      {R"({"status":"accepted"})", R"({"status":"accepted"})"},
      {"5002", "5002"},
      {"", ""},
      {"not json", "not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(order_answer(c.answer), c.shown) << c.answer;
}

TEST(Answers, TheServersReasonComesAheadOfTheUrl) {
  struct Case {
    core::Error error;
    std::string shown;
  };
  const std::string url = "https://dx.example/api/orders/single";
  const std::vector<Case> cases = {
      {core::Error::http("HTTP 400 from " + url + ": unknown symbol \"ZZZZ\""),
       "HTTP error: HTTP 400: unknown symbol \"ZZZZ\" (from " + url + ")"},
      {core::Error::http("HTTP 422 from " + url + R"(: {"errorCode":"E17","description":"Order rejected: market closed"})"),
       "HTTP error: HTTP 422: Order rejected: market closed (from " + url + ")"},
      {core::Error::http("HTTP 500 from " + url + ": line one\n  line two"),
       "HTTP error: HTTP 500: line one line two (from " + url + ")"},
      // Nothing to show ahead: the display text as it is.
      {core::Error::http("HTTP 502 from " + url + ": "), "HTTP error: HTTP 502 from " + url + ": "},
      {core::Error::http("HTTP 302 from " + url), "HTTP error: HTTP 302 from " + url},
      {core::Error::http("POST " + url + ": Timeout was reached"), "HTTP error: POST " + url + ": Timeout was reached"},
      {core::Error::login("bad password"), core::Error::login("bad password").display()},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.error), c.shown) << c.error.message;
}

// Against the platform, the whole status line of a hotkey.
using AnswersOnPlatform = testing::DxtradeTerminal;

TEST_F(AnswersOnPlatform, HotkeyStatusNamesTheOrderOrTheReason) {
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
  app.active_symbol = "AAPL";
  press(app, ch(U'!'));
  EXPECT_EQ(app.status, "Buy AAPL ×1 @ 195.68 → order 5001");

  platform.answer_with("POST", "/api/orders/single", vornix::testing::Response::text(400, "unknown symbol \"AAPL\""));
  press(app, ch(U'!'));
  EXPECT_TRUE(app.status.starts_with("Buy error: HTTP error: HTTP 400: unknown symbol \"AAPL\" (from ")) << app.status;
  const auto& log = app.status.log().messages();
  // The log keeps both answers, each after the line that said it was sent.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4].text, "Sending Buy AAPL ×1 @ 195.68…");
  EXPECT_EQ(log[log.size() - 3].text, "Buy AAPL ×1 @ 195.68 → order 5001");
  EXPECT_EQ(log[log.size() - 2].text, "Sending Buy AAPL ×1 @ 195.68…");
}

// An order answered 401 for a session that expired is never sent again by
// itself: the trader reads that its state is unknown, whole, and decides.
TEST_F(AnswersOnPlatform, AnOrderMetByAnExpiredSessionSaysItsStateIsUnknown) {
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
  app.active_symbol = "AAPL";
  fake.server().force_answer("POST", "/api/orders/single", vornix::testing::Response::text(401, "session expired"));
  press(app, ch(U'!'));
  EXPECT_EQ(app.status, "Order state unknown after the session expired — check the orders table");
  EXPECT_EQ(fake.server().requests_to("/api/orders/single").size(), 1u);
}

}  // namespace
}  // namespace vornix::tui
