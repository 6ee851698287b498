/*
 * Checks how parse_test_limits turns a comma-separated list of name=value entries into broker
 * timings. Each test parses a text and reads either the resulting timings or the error. Together
 * they pin three rules: an empty text changes nothing, a named limit replaces only its own
 * default, and one bad entry refuses the whole text.
 */
#include "program/test_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

TEST(TestLimits, UnsetOrEmptyKeepsEveryRealLimit) {
  const auto timings = parse_test_limits("");
  ASSERT_TRUE(timings) << timings.error().display();
  // These two are literals, so a changed default fails here; the ibkr limit below is compared with
  // a default-built Timings and follows it.
  EXPECT_EQ(timings->dxtrade.http_total_timeout, 30s);
  EXPECT_EQ(timings->dxtrade.handshake_read_timeout, 15s);
  EXPECT_EQ(timings->ibkr.request_limit, ibkr::Timings{}.request_limit);
}

TEST(TestLimits, NamedLimitsAreShortenedAndTheRestStay) {
  const auto timings = parse_test_limits("dxtrade.http_total=3s,dxtrade.switch_pause=200ms,ibkr.request=1500ms");
  ASSERT_TRUE(timings) << timings.error().display();
  EXPECT_EQ(timings->dxtrade.http_total_timeout, 3s);
  EXPECT_EQ(timings->dxtrade.switch_pause, 200ms);
  EXPECT_EQ(timings->ibkr.request_limit, 1500ms);
  EXPECT_EQ(timings->dxtrade.http_connect_timeout, 10s);
  EXPECT_EQ(timings->ibkr.connect_timeout, ibkr::Timings{}.connect_timeout);
}

TEST(TestLimits, AnEntryThatCannotBeTakenIsRefusedWithItsReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // 99999999999999999s fits a 64-bit count of seconds, but not one of milliseconds (about 1e20).
  // 1500ms is refused for http_total, though ibkr.request takes it above. In the last case the
  // first entry is good; the empty one after it fails, so its message starts with an empty name.
  const Case cases[] = {
      {"dxtrade.http_total", "dxtrade.http_total: expected name=value"},
      {"dxtrade.http_total=3", "dxtrade.http_total=3: the value must be a whole number of ms or s, as 250ms or 2s"},
      {"dxtrade.http_total=-3s", "dxtrade.http_total=-3s: the value must be a whole number of ms or s, as 250ms or 2s"},
      {"dxtrade.http_total=1.5s", "dxtrade.http_total=1.5s: the value must be a whole number of ms or s, as 250ms or 2s"},
      {"dxtrade.http_total=ms", "dxtrade.http_total=ms: the value must be a whole number of ms or s, as 250ms or 2s"},
      {"dxtrade.http_total=99999999999999999s",
       "dxtrade.http_total=99999999999999999s: the value must be a whole number of ms or s, as 250ms or 2s"},
      {"dxtrade.http_total=1500ms", "dxtrade.http_total=1500ms: this limit takes whole seconds"},
      {"dxtrade.http_total=60s", "dxtrade.http_total=60s: a limit can only be shortened (the real one is 30000 ms)"},
      {"dxtrade.nothing=1s", "dxtrade.nothing=1s: no such limit"},
      {"dxtrade.switch_pause=100ms,,", ": expected name=value"},
  };
  for (const auto& c : cases) {
    const auto timings = parse_test_limits(c.text);
    // An accepted text ends the test here, before error() is read from a result that has none.
    ASSERT_FALSE(timings) << c.text;
    EXPECT_EQ(timings.error().display(), "config error: VORNIX_TEST_LIMITS: " + c.error) << c.text;
  }
}

}  // namespace
}  // namespace vornix::tui
