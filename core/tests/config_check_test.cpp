/*
 * Pins down the warnings given about a configuration: misspelt keys, unusable watchlist symbols
 * and hotkey values that cannot work. The tests compare whole message texts and their order, so a
 * change of wording in the checks has to be made here too. Files are written to temporary
 * directories and read back through load_config_checked, while the smaller checks get their text
 * or records directly. Hotkey values run as a table of named cases through one parameterised test.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::core {
namespace {

using testing::TempDir;
using testing::write_file;

// Near is relative to length: "ix" is one edit from "id" and matches, "xy" would need both letters
// changed and does not. "refresh" is accepted although three characters are missing, but "qty" is
// too far from "quantity".
TEST(NearestName, SuggestsOnlyNearNames) {
  constexpr std::array<std::string_view, 4> names = {"id", "allow_live", "refresh_ms", "quantity"};
  EXPECT_EQ(nearest_name("allow_lve", names), "allow_live");
  EXPECT_EQ(nearest_name("alow_liev", names), "allow_live");  // a deletion and a swap
  EXPECT_EQ(nearest_name("Allow_Live", names), "allow_live");  // case is no edit
  EXPECT_EQ(nearest_name("refresh", names), "refresh_ms");
  EXPECT_EQ(nearest_name("ix", names), "id");
  EXPECT_EQ(nearest_name("qty", names), std::nullopt);
  EXPECT_EQ(nearest_name("xy", names), std::nullopt);
  EXPECT_EQ(nearest_name("", names), std::nullopt);
}

// Every key the saver writes is a key the check knows: a field added to the
// records but not to the check's lists shows up here.
TEST(UnknownConfigKeys, EveryFieldTheSaverWritesIsKnown) {
  TempDir dir;
  // A field left unset here may never reach the saved file, and then its key would not be tested.
  // Give a new field a value in this block.
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.base_url = "https://dx.example";
  config.broker.gateway_address = "127.0.0.1:4002";
  config.broker.client_id = 7;
  config.account.id = "A1";
  config.account.allow_live = true;
  config.tui.debug_log = "/tmp/log";
  config.tui.bell_on_fill = false;
  config.watchlist.symbols = {"AAPL"};
  config.hotkeys = {{"Shift+!", "limit_buy", 1.0, 0.05}};
  config.theme = "dark";
  const auto path = dir.path() / "config.toml";
  ASSERT_TRUE(config.save(path.string()));
  auto loaded = load_config_checked(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->unknown_keys, std::vector<std::string>{});
  // The round trip has to keep the values as well, not just produce known keys.
  EXPECT_EQ(loaded->config, config);
  // The credentials are read too (and moved out at start-up).
  EXPECT_EQ(unknown_config_keys("[broker]\nbase_url = \"u\"\nusername = \"u\"\npassword = \"p\"\n"),
            std::vector<std::string>{});
}

TEST(WatchlistProblems, EmptySpacedAndRepeatedSymbols) {
  // Symbols are compared with case, so "aapl" does not repeat "AAPL", and a dot inside a symbol is
  // fine.
  EXPECT_EQ(watchlist_problems({.symbols = {"AAPL", "MSFT", "BRK.B", "aapl"}}), std::vector<std::string>{});
  // Positions count from 1 and include the entries that are left out. Each further repeat gets its
  // own message, hence two for AAPL. The escape byte is shown as the four characters \x1b, so the
  // raw control character does not reach the message.
  EXPECT_EQ(watchlist_problems({.symbols = {"AAPL", "", "BRK B", "AA\x1bPL", "AAPL", "AAPL"}}),
            (std::vector<std::string>{
                "watchlist symbol 2 \"\" is empty; it is left out",
                "watchlist symbol 3 \"BRK B\" holds white space or a control character: no broker quotes it",
                "watchlist symbol 4 \"AA\\x1bPL\" holds white space or a control character: no broker quotes it",
                "watchlist symbol 5 \"AAPL\" is listed twice; the second is left out",
                "watchlist symbol 6 \"AAPL\" is listed twice; the second is left out",
            }));
}

TEST(UnknownConfigKeys, ComeInTheFilesOrder) {
  // zeta stands before alpha to tell file order from sorted order. An unknown table is reported
  // once by its own name, and the x inside [brokr] gets no line. Hotkeys are numbered from 1 and
  // carry their key, here F5, to make them easy to find.
  EXPECT_EQ(unknown_config_keys("colour = 1\n"
                                "[brokr]\n"
                                "x = 1\n"
                                "[broker]\n"
                                "base_url = \"u\"\n"
                                "zeta = 1\n"
                                "alpha = 2\n"
                                "[tui]\n"
                                "refresh = 5\n"
                                "[watchlist]\n"
                                "symbol = [\"AAPL\"]\n"
                                "[[hotkeys]]\n"
                                "key = \"F5\"\n"
                                "action = \"limit_buy\"\n"
                                "qty = 3\n"),
            (std::vector<std::string>{
                "colour: unknown key at the top level",
                "brokr: unknown key at the top level; did you mean broker?",
                "zeta: unknown key in [broker]",
                "alpha: unknown key in [broker]",
                "refresh: unknown key in [tui]; did you mean refresh_ms?",
                "symbol: unknown key in [watchlist]; did you mean symbols?",
                "qty: unknown key in hotkey 1 (F5)",
            }));
  EXPECT_EQ(unknown_config_keys("\"a\\u001b[2J\" = 1\n[broker]\nbase_url = \"u\"\n"),
            std::vector<std::string>{"a\\x1b[2J: unknown key at the top level"});
  // Text that does not parse yields an empty list, not an error.
  EXPECT_EQ(unknown_config_keys("not toml ["), std::vector<std::string>{});
}

// The checked load fails exactly as the plain one does.
TEST(LoadConfigChecked, ErrorsAreLoadConfigsOwn) {
  TempDir dir;
  const auto missing = dir.path() / "missing.toml";
  auto checked = load_config_checked(missing);
  auto plain = load_config(missing);
  ASSERT_FALSE(checked);
  ASSERT_FALSE(plain);
  // Comparing the two results with each other leaves the wording of load errors free to change.
  EXPECT_EQ(checked.error().display(), plain.error().display());

  const auto broken = dir.path() / "broken.toml";
  // This file has a misspelt key and also fails to load; the load error must come back unchanged.
  write_file(broken, "[broker]\nallow_lve = true\n");
  checked = load_config_checked(broken);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().display(), load_config(broken).error().display());
}

// limits stands last with a default, so cases that are not about order limits can leave it out.
struct ValueCase {
  const char* name;
  HotkeyBinding binding;
  std::vector<std::string> problems;
  AccountConfig limits{};
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
class HotkeyValues : public ::testing::TestWithParam<ValueCase> {};
TEST_P(HotkeyValues, Problems) {
  EXPECT_EQ(hotkey_value_problems(GetParam().binding, GetParam().limits), GetParam().problems);
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

AccountConfig at_most(double quantity) {
  AccountConfig limits;
  limits.max_order_quantity = quantity;
  return limits;
}
const double kInf = std::numeric_limits<double>::infinity();

// An unset quantity counts as 1, which is why a maximum of 0.5 refuses it. The maximum itself is
// allowed: 10 passes with a limit of 10, 100 does not. An offset of -1 is reported and -0.99 is
// not; with -200, an ask of 200 gives a price of 0. Closing and flattening ignore both numbers,
// even NaN. The case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyValues,
    ::testing::Values(
        ValueCase{"defaults_are_fine", {"Shift+!", "limit_buy", 1, std::nullopt}, {}},
        ValueCase{"offset_and_quantity", {"Alt+1", "limit_sell", 2, 0.05}, {}},
        ValueCase{"close_ignores_numbers", {"Shift+X", "close_position", -3, kNan}, {}},
        ValueCase{"cancel_all_is_known", {"Shift+K", "cancel_all", std::nullopt, std::nullopt}, {}},
        ValueCase{"flatten_ignores_numbers", {"Shift+F", "flatten", -3, kNan}, {}},
        ValueCase{"near_flatten", {"Shift+F", "flaten", std::nullopt, std::nullopt},
                  {"unknown action \"flaten\" (limit_buy, limit_sell, close_half, close_position, cancel_all or "
                   "flatten); did you mean flatten?"}},
        ValueCase{"unknown_action", {"F1", "buy", 1, std::nullopt},
                  {"unknown action \"buy\" (limit_buy, limit_sell, close_half, close_position, cancel_all or "
                   "flatten)"}},
        ValueCase{"near_action", {"F1", "limit_bye", std::nullopt, std::nullopt},
                  {"unknown action \"limit_bye\" (limit_buy, limit_sell, close_half, close_position, cancel_all or "
                   "flatten); did you mean limit_buy?"}},
        ValueCase{"negative", {"!", "limit_buy", -3, std::nullopt}, {"quantity -3 is not positive"}},
        ValueCase{"zero", {"!", "limit_sell", 0, std::nullopt}, {"quantity 0 is not positive"}},
        ValueCase{"fraction", {"!", "limit_buy", 0.5, std::nullopt},
                  {"quantity 0.5 is not a whole number: the label and the status show ×0"}},
        ValueCase{"nan_quantity", {"!", "limit_buy", kNan, std::nullopt}, {"quantity nan is not a finite number"}},
        ValueCase{"infinite_offset", {"!", "limit_buy", 1, -kInf}, {"price_offset -inf is not a finite number"}},
        // Against the order limits: a quantity every press would be refused for.
        ValueCase{"above_max_quantity", {"!", "limit_buy", 100, std::nullopt},
                  {"quantity 100 is above max_order_quantity 10: every press would be refused"},
                  at_most(10)},
        ValueCase{"default_quantity_above_max", {"!", "limit_sell", std::nullopt, std::nullopt},
                  {"quantity 1 (the default) is above max_order_quantity 0.5: every press would be refused"},
                  at_most(0.5)},
        ValueCase{"at_max_quantity", {"!", "limit_buy", 10, std::nullopt}, {}, at_most(10)},
        ValueCase{"close_not_limited_here", {"Shift+X", "close_position", std::nullopt, std::nullopt}, {},
                  at_most(0.5)},
        // A price offset that can give a price of 0 or less.
        ValueCase{"buy_far_below_the_ask", {"!", "limit_buy", 1, -200},
                  {"price_offset -200 gives a price of 0 or less whenever the ask is 200 or lower"}},
        ValueCase{"sell_a_unit_below_the_bid", {"!", "limit_sell", 1, -1},
                  {"price_offset -1 gives a price of 0 or less whenever the bid is 1 or lower"}},
        ValueCase{"a_few_ticks_below", {"!", "limit_buy", 1, -0.99}, {}},
        ValueCase{"above_the_quote", {"!", "limit_buy", 1, 500}, {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace vornix::core
