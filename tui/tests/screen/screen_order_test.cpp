// The screen's compact order record: it must show what the full order shows.

#include <optional>
#include <string>
#include <vector>

#include "app/shared_text.hpp"
#include "screen/orders_view.hpp"
#include "screen/screen_order.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

// Checks that the compact order record loses nothing the screen shows. The first test pins down
// the shared text the record's strings rely on: equal values share one text, and absent stays
// distinct from empty. The second turns a full order and the record made from it into the same
// plain struct, through two overloads of shown, and compares the two.
TEST(SharedText, EqualValuesShareOneTextAbsentIsNotEmpty) {
  const std::string symbol = "AAPL";
  const SharedText a{std::string_view(symbol)};
  const SharedText b(std::optional<std::string>("AAPL"));
  // Compares addresses, not characters: the two were built from separate strings, so they match
  // only if the text is really shared.
  EXPECT_EQ(&*a, &*b) << "one text for one value";
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, "AAPL");
  EXPECT_FALSE(a == "AAPL ");
  EXPECT_NE(a, SharedText("MSFT"));

  const SharedText absent(std::optional<std::string>{});
  const SharedText empty("");
  EXPECT_FALSE(absent.has_value());
  EXPECT_TRUE(empty.has_value());
  EXPECT_NE(absent, empty);
  EXPECT_FALSE(absent == "") << "an absent text equals no text, as an absent optional would";
  EXPECT_EQ(absent.value_or("--"), "--");
  EXPECT_EQ(empty.value_or("--"), "");
  EXPECT_EQ(absent.optional(), std::nullopt);
  EXPECT_EQ(a.optional(), std::optional<std::string>("AAPL"));
}

// Each field the screen reads, from the full order and from its record.
struct Shown {
  std::optional<std::string> instrument, side, type, status, effect, time;
  std::optional<double> quantity, limit, average, filled;
  std::string key;
  // Compares member by member, and an absent optional differs from one holding an empty string, so
  // a record that mixed the two up would fail.
  bool operator==(const Shown&) const = default;
};

Shown shown(const core::Order& o) {
  // Falls back only when the transaction time is absent; an empty one still wins.
  const auto& time = o.transaction_time ? o.transaction_time : o.issue_time;
  // Only the first leg counts. A missing leg list and an empty one both give no effect, and the
  // emptiness check must come before front().
  const auto effect = o.legs && !o.legs->empty() ? o.legs->front().position_effect : std::nullopt;
  return {o.instrument, o.side, o.type, o.status, effect, time,
          o.quantity, o.limit_price, o.average_price, o.filled_quantity, std::string(order_key(o))};
}

Shown shown(const ScreenOrder& o) {
  const auto time = o.time();
  return {o.instrument.optional(), o.side.optional(), o.type.optional(), o.status.optional(),
          o.position_effect.optional(), time ? std::optional<std::string>(*time) : std::nullopt,
          o.quantity(), o.limit_price(), o.average_price(), o.filled_quantity(), std::string(order_key(o))};
}

TEST(ScreenOrder, KeepsEveryShownFieldOfTheFullOrder) {
  // The order helper adds a leg when an effect is given; replacing the list with an empty one
  // leaves legs present but nothing to read.
  core::Order no_legs = order({.id = "n", .effect = "OPENING"});
  no_legs.legs = std::vector<core::OrderLeg>{};
  core::Order long_texts = order({.id = std::string(300, '7'), .chain = std::string(70, 'c'),
                                  .instrument = "A-VERY-LONG-INSTRUMENT-NAME-BEYOND-SMALL-STRINGS",
                                  .time = "2026-12-15T09:00:00.123456789+00:00"});
  const std::vector<std::pair<const char*, core::Order>> cases = {
      {"plain working order", order({.id = "1", .time = "2024-03-01T10:00:00Z"})},
      {"chain id wins over order id", order({.id = "1", .chain = "c1"})},
      {"empty chain id is the key even so", order({.id = "1", .chain = ""})},
      {"no ids at all", order({.id = "x"})},
      {"issue time without transaction time", order({.id = "2", .issue_time = "2024-03-01T11:00:00Z"})},
      {"transaction time wins over issue time",
       order({.id = "3", .time = "2024-03-01T09:00:00Z", .issue_time = "2024-03-01T12:00:00Z"})},
      {"empty time is a time", order({.id = "4", .time = ""})},
      {"filled closing fill", order({.id = "5", .side = "SELL", .status = "FILLED", .average = 103.25, .filled = -4,
                                     .effect = "CLOSING"})},
      {"every optional absent", order({.id = "6", .instrument = std::nullopt, .side = std::nullopt,
                                       .type = std::nullopt, .status = std::nullopt, .quantity = std::nullopt,
                                       .limit = std::nullopt})},
      {"zero and negative numbers", order({.id = "7", .quantity = 0, .limit = -0.5, .average = 0, .filled = 0})},
      {"empty leg list", no_legs},
      {"texts longer than a small string", long_texts},
  };
  // Copies each pair, so the reset below changes only this copy and leaves the case list as it
  // was.
  for (auto [name, full] : cases) {
    // The order helper always sets an order id, so the case without ids has to remove it here,
    // before the record is built.
    if (std::string(name) == "no ids at all") full.order_id.reset();
    const ScreenOrder record(full);
    EXPECT_EQ(shown(record), shown(full)) << name;
    // An absent status compares unequal to "FILLED", so the order with every optional absent is
    // expected to be unfinished.
    EXPECT_EQ(is_finished(record), full.status == "FILLED") << name;
  }
}

}  // namespace
}  // namespace vornix::tui
