// A broker's text that would scramble the screen arrives cleaned: the
// reason TWS gives for a reject and a symbol's description, holding bidi
// controls, zero-width characters, a byte order mark, an escape sequence
// and a line break, raw and as the \uXXXX escapes TWS writes, from the
// fake TWS on loopback. Wide characters stay: the screen counts them as the
// two columns a terminal draws.
#include "ibkr_support.hpp"
#include "vornix/testing/hostile_text.hpp"

namespace vornix::ibkr::test {
namespace {

const std::string& hostile = testing::hostile_text;
const std::string& cleaned = testing::hostile_text_cleaned;

TEST(IbkrPeerText, TwsTextsArriveCleaned) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.orders.clear();
  options.place_answer = testing::TwsPlaceAnswer::Reject;
  options.reject_reason = "\\u202e" + hostile + "\\uFEFF";  // error texts carry \u escapes
  testing::TwsSymbolMatch match;
  match.con_id = 265598;
  match.symbol = "AAPL\u200B";
  match.description = "APPLE\u2067 INC" + hostile;
  options.symbols = {match};
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);

  auto found = started.session.handle->search_symbol("AAPL");
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "AAPL");
  EXPECT_EQ((*found)[0].description, "APPLE INC" + cleaned);

  ASSERT_TRUE(started.session.handle->place_order("AAPL", "BUY", 100, "LIMIT", 150.0, "DAY", std::nullopt,
                                                  std::nullopt));
  const auto said = next_event<core::event::StatusText>(started.events);
  ASSERT_TRUE(said) << "no status text";
  EXPECT_EQ(said->text, "Order 1001 rejected: " + cleaned);
  started.session.handle->disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
