/*
 * Pins down what load_config makes of a TOML file, comparing a whole Config on success and the
 * error text on failure. A test writes text into its own temporary directory, loads it, and checks
 * the result with ==, so a field that changes by accident fails along with the one under test.
 * Rejection goes through two channels: content faults give "Failed to parse", while missing,
 * unreadable or non-UTF-8 files give messages of their own. The later tests cover the path used
 * when none is given, the built-in hotkeys, the two spellings of a broker type and the shipped
 * example.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "vornix/core/config.hpp"

namespace vornix::core {
namespace {

using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

// The text ends inside the [broker] table, and the cases rely on that. Text appended after it adds
// broker keys until a new table header appears, so a top-level key such as theme has to be put in
// front.
constexpr const char* minimal_broker = "[broker]\nbase_url = \"https://dx.example\"\n";

// What loading minimal_broker must give. The hotkeys are set by hand because a default-constructed
// Config has none: it is the loader that fills in default_hotkeys() when the file has no hotkeys
// key.
Config minimal_expected() {
  Config config;
  config.broker.base_url = "https://dx.example";
  config.hotkeys = default_hotkeys();
  return config;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test has its own dir_ and cannot
// see a file left by another.
class LoadConfig : public ::testing::Test {
 protected:
  // Uses the same file name on each call, so a loop over cases replaces the previous content and
  // must load it before writing the next.
  std::filesystem::path write(const std::string& content) {
    const auto path = dir_.path() / "config.toml";
    write_file(path, content);
    return path;
  }
  TempDir dir_;
};

TEST_F(LoadConfig, OnlyBaseUrlTakesEveryDefault) {
  auto loaded = load_config(write(minimal_broker));
  // ASSERT rather than EXPECT: it leaves the test here, so the dereference below cannot touch a
  // result that holds an error.
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, minimal_expected());
}

// The settings with a built-in default get a different value here, so a key the loader forgot to
// read would show up as a mismatch. The unknown keys at the top level, in [broker] and in a hotkey
// must be ignored without an error. Whole numbers are accepted where the field is a double: 500
// becomes 500.0 and price_offset = 1 becomes 1.0. The spaces around the username must survive, so
// strings are not trimmed.
TEST_F(LoadConfig, EveryKeyIsRead) {
  auto loaded = load_config(write(R"(theme = "dark"
unknown_top = 1

[broker]
broker_type = "ibkr"
base_url = "https://dx.example"
gateway_address = "10.0.0.5:4001"
client_id = -7
username = " trader "
password = "p w"
extra = "ignored"

[account]
id = "ACC-1"
allow_live = true
max_order_quantity = 500
max_order_value = 25000.5
max_price_distance_pct = 2
duplicate_window_ms = 0

[tui]
refresh_ms = 250
debug_log = "/tmp/vornix.log"
bell_on_fill = false
auto_reconnect = false
hotkey_repeat_ms = 150

[watchlist]
symbols = ["AAPL", "BRK.B", "aapl", "AAPL"]

[[hotkeys]]
key = "Alt+9"
action = "limit_sell"
quantity = 2
price_offset = 1

[[hotkeys]]
key = "Shift+X"
action = "close_position"
note = "ignored"
)"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Starts from a bare Config and not from minimal_expected(), since the file sets its own
  // hotkeys.
  Config expected;
  expected.theme = "dark";
  expected.broker = {.broker_type = BrokerType::Ibkr,
                     .base_url = "https://dx.example",
                     .gateway_address = "10.0.0.5:4001",
                     .client_id = -7,
                     .username = " trader ",
                     .password = "p w"};
  expected.account = {.id = "ACC-1",
                      .allow_live = true,
                      .max_order_quantity = 500.0,
                      .max_order_value = 25000.5,
                      .max_price_distance_pct = 2.0,
                      .duplicate_window_ms = 0};
  expected.tui = {.refresh_ms = 250,
                  .debug_log = "/tmp/vornix.log",
                  .bell_on_fill = false,
                  .auto_reconnect = false,
                  .hotkey_repeat_ms = 150};
  // As written: the check, not the loader, finds the symbol listed twice.
  expected.watchlist.symbols = {"AAPL", "BRK.B", "aapl", "AAPL"};
  // Only the two bindings from the file, in file order: a hotkeys list replaces the defaults and
  // is not added to them. Keys left out of a binding become nullopt, not zero.
  expected.hotkeys = {
      {.key = "Alt+9", .action = "limit_sell", .quantity = 2.0, .price_offset = 1.0},
      {.key = "Shift+X", .action = "close_position", .quantity = std::nullopt, .price_offset = std::nullopt},
  };
  EXPECT_EQ(*loaded, expected);
}

// One file that must load, with the complete Config it must produce. The name appears only in
// failure output.
struct AcceptedCase {
  const char* name;
  std::string content;
  Config expected;
};

// Applies one change to a fresh copy of the minimal result, so a case states just what differs
// from it. The copy is made per call, and cases cannot affect each other.
Config with(std::function<void(Config&)> change) {
  Config config = minimal_expected();
  change(config);
  return config;
}

// Values at the edge of what is allowed, and tables that are present but empty. An empty hotkeys
// list differs from an absent one: `hotkeys = []` gives no bindings, while leaving the key out
// gives the defaults. An empty [account], [tui] or [watchlist] table has the same result as no
// table. The largest refresh_ms is 2^63 - 1, the top of TOML's signed 64-bit integers, although
// the field itself is unsigned.
TEST_F(LoadConfig, AcceptsBoundaryValues) {
  const std::vector<AcceptedCase> cases = {
      {"empty hotkeys stay empty", std::string("hotkeys = []\n") + minimal_broker,
       with([](Config& c) { c.hotkeys.clear(); })},
      {"smallest client id", std::string(minimal_broker) + "client_id = -2147483648\n",
       with([](Config& c) { c.broker.client_id = INT32_MIN; })},
      {"largest client id", std::string(minimal_broker) + "client_id = 2147483647\n",
       with([](Config& c) { c.broker.client_id = INT32_MAX; })},
      {"zero refresh", std::string(minimal_broker) + "[tui]\nrefresh_ms = 0\n",
       with([](Config& c) { c.tui.refresh_ms = 0; })},
      {"largest TOML integer as refresh", std::string(minimal_broker) + "[tui]\nrefresh_ms = 9223372036854775807\n",
       with([](Config& c) { c.tui.refresh_ms = 9223372036854775807ULL; })},
      {"dxtrade spelled out", "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://dx.example\"\n",
       minimal_expected()},
      {"four-byte UTF-8 text", std::string("theme = \"\xF0\x9F\x93\x88\"\n") + minimal_broker,
       with([](Config& c) { c.theme = "\xF0\x9F\x93\x88"; })},
      {"empty account and tui tables", std::string(minimal_broker) + "[account]\n[tui]\n", minimal_expected()},
      {"empty watchlist table", std::string(minimal_broker) + "[watchlist]\n", minimal_expected()},
      {"empty watchlist", std::string(minimal_broker) + "[watchlist]\nsymbols = []\n", minimal_expected()},
  };
  for (const auto& test : cases) {
    // Adds the case name to failures in this pass. The ASSERT below ends the whole test, so cases
    // after a failed load do not run.
    SCOPED_TRACE(test.name);
    auto loaded = load_config(write(test.content));
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, test.expected);
  }
}

// One file that must be refused. The fragment is searched for anywhere in the message, so wording
// around it can change without breaking the case.
struct RejectedCase {
  const char* name;
  std::string content;
  // A fragment of the reader's description that names the fault.
  std::string described_as;
};

// Each case aims at one fault, and the message must name the key by its full path, with array
// positions counted from zero: the second hotkey is `hotkeys[1]`. Range limits are tested one step
// outside: 2147483648 is INT32_MAX + 1, the neighbour of the largest client id accepted above.
// 18446744073709551615 would fit an unsigned 64-bit field but not a TOML integer, so it gets a
// different message from -1, which is a valid TOML integer that the field cannot hold.
TEST_F(LoadConfig, RejectsWithParseErrorNamingTheFault) {
  // A std::string copy, so that the table can join it to literals with +; two plain character
  // pointers cannot be added.
  const std::string broker = minimal_broker;
  const std::vector<RejectedCase> cases = {
      {"syntax error", "[broker\nbase_url = 1\n", "line 1"},
      {"no broker table", "[account]\nallow_live = true\n", "missing table `broker`"},
      {"broker not a table", "broker = \"dxtrade\"\n", "`broker` must be a table, found a string"},
      {"missing base_url for ibkr", "[broker]\nbroker_type = \"ibkr\"\n", "missing key `base_url` in `broker`"},
      {"upper-case broker type", "[broker]\nbroker_type = \"IBKR\"\nbase_url = \"u\"\n", "unknown broker type \"IBKR\""},
      {"unknown broker type", "[broker]\nbroker_type = \"mt5\"\nbase_url = \"u\"\n", "unknown broker type \"mt5\""},
      {"broker type not a string", "[broker]\nbroker_type = 1\nbase_url = \"u\"\n",
       "`broker.broker_type` must be a string, found an integer"},
      {"base_url not a string", "[broker]\nbase_url = 5\n", "`broker.base_url` must be a string, found an integer"},
      {"client id above 32 bits", broker + "client_id = 2147483648\n",
       "`broker.client_id` = 2147483648 is out of range for a signed 32-bit integer"},
      {"client id below 32 bits", broker + "client_id = -2147483649\n", "`broker.client_id` = -2147483649 is out of range"},
      {"client id as float", broker + "client_id = 1.5\n", "`broker.client_id` must be an integer, found a floating"},
      {"negative refresh", broker + "[tui]\nrefresh_ms = -1\n",
       "`tui.refresh_ms` = -1 is out of range for an unsigned 64-bit integer"},
      {"refresh beyond TOML integers", broker + "[tui]\nrefresh_ms = 18446744073709551615\n", "not representable"},
      {"allow_live as text", broker + "[account]\nallow_live = \"yes\"\n", "`account.allow_live` must be a boolean"},
      {"auto_reconnect as a number", broker + "[tui]\nauto_reconnect = 0\n", "`tui.auto_reconnect` must be a boolean"},
      {"bell_on_fill as text", broker + "[tui]\nbell_on_fill = \"no\"\n", "`tui.bell_on_fill` must be a boolean"},
      {"watchlist not a table", "watchlist = [\"AAPL\"]\n" + broker, "`watchlist` must be a table, found an array"},
      {"watchlist symbols not an array", broker + "[watchlist]\nsymbols = \"AAPL\"\n",
       "`watchlist.symbols` must be an array, found a string"},
      {"watchlist symbol not a string", broker + "[watchlist]\nsymbols = [\"AAPL\", 7]\n",
       "`watchlist.symbols[1]` must be a string, found an integer at line"},
      {"account id as number", broker + "[account]\nid = 7\n", "`account.id` must be a string"},
      {"order quantity limit as text", broker + "[account]\nmax_order_quantity = \"10\"\n",
       "`account.max_order_quantity` must be a number, found a string"},
      {"zero order quantity limit", broker + "[account]\nmax_order_quantity = 0\n",
       "invalid value for `account.max_order_quantity`: must be a positive number"},
      {"negative order value limit", broker + "[account]\nmax_order_value = -5.0\n",
       "invalid value for `account.max_order_value`: must be a positive number"},
      {"order value limit not a number", broker + "[account]\nmax_order_value = nan\n",
       "invalid value for `account.max_order_value`: must be a positive number"},
      {"zero price distance", broker + "[account]\nmax_price_distance_pct = 0\n",
       "invalid value for `account.max_price_distance_pct`: must be a positive number"},
      {"price distance as text", broker + "[account]\nmax_price_distance_pct = \"5\"\n",
       "`account.max_price_distance_pct` must be a number, found a string"},
      {"negative duplicate window", broker + "[account]\nduplicate_window_ms = -1\n",
       "`account.duplicate_window_ms` = -1 is out of range for an unsigned 64-bit integer"},
      {"duplicate window as float", broker + "[account]\nduplicate_window_ms = 0.5\n",
       "`account.duplicate_window_ms` must be an integer, found a floating"},
      {"negative repeat time", broker + "[tui]\nhotkey_repeat_ms = -300\n",
       "`tui.hotkey_repeat_ms` = -300 is out of range for an unsigned 64-bit integer"},
      {"debug_log as boolean", broker + "[tui]\ndebug_log = true\n", "`tui.debug_log` must be a string"},
      {"theme as number", "theme = 1\n" + broker, "`theme` must be a string"},
      {"hotkeys not an array", "hotkeys = 5\n" + broker, "`hotkeys` must be an array"},
      {"hotkey not a table", "hotkeys = [1]\n" + broker, "`hotkeys[0]` must be a table, found an integer"},
      {"hotkey without key", broker + "[[hotkeys]]\naction = \"close_half\"\n", "missing key `key` in `hotkeys[0]`"},
      {"second hotkey without action", broker + "[[hotkeys]]\nkey = \"a\"\naction = \"b\"\n[[hotkeys]]\nkey = \"c\"\n",
       "missing key `action` in `hotkeys[1]`"},
      {"quantity as text", broker + "[[hotkeys]]\nkey = \"a\"\naction = \"limit_buy\"\nquantity = \"1\"\n",
       "`hotkeys[0].quantity` must be a number, found a string"},
      {"username as number", "[broker]\nbase_url = \"u\"\nusername = 12\n", "`broker.username` must be a string"},
      {"duplicate key", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n", "base_url"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto path = write(test.content);
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, Error::Kind::Config);
    // The path belongs to the prefix, so a user with several files can tell which one is at fault.
    // Syntax errors and bad values share this prefix.
    const std::string prefix = "Failed to parse " + path.string() + ": ";
    EXPECT_TRUE(loaded.error().message.starts_with(prefix)) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find(test.described_as), std::string::npos) << loaded.error().message;
  }
}

// The bad value is on the third line and is valid TOML, so the position must come from the
// loader's own range check and not just from the syntax parser. The column number is left open.
TEST_F(LoadConfig, FaultsCarryTheirPlaceInTheFile) {
  const auto path = write("[broker]\nbase_url = \"u\"\nclient_id = 99999999999\n");
  auto loaded = load_config(path);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("at line 3, column"), std::string::npos) << loaded.error().message;
}

// Encoding is checked as part of reading, so the message says "Failed to read" and not "Failed to
// parse". The text is compared exactly, which leaves no room for a line or column.
TEST_F(LoadConfig, TextThatIsNotUtf8IsAReadError) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"stray continuation byte", "\x80"},
      {"Latin-1 byte", "caf\xE9"},
      {"overlong slash", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"truncated sequence", "\xE2\x82"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The bytes sit inside a quoted value of an otherwise valid file, so the encoding is the only
    // thing that can make the load fail.
    const auto path = write("theme = \"" + bytes + "\"\n" + minimal_broker);
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
              "Failed to read " + path.string() + ": stream did not contain valid UTF-8");
  }
}

// The directory is missing as well as the file, and that must give the same advice. Checking
// display() instead of message also covers the "config error: " text it puts in front.
TEST_F(LoadConfig, MissingFileTellsToCopyTheExample) {
  const auto path = dir_.path() / "nowhere" / "config.toml";
  auto loaded = load_config(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display(), "config error: Config file not found: " + path.string() +
                                          ". Copy config.example.toml to " + path.string());
}

// Passes the directory itself as the config file. The path exists, so the "not found" advice would
// be misleading; the system's reason for the failed read is reported instead.
TEST_F(LoadConfig, UnreadableFileIsAReadErrorWithTheSystemText) {
  auto loaded = load_config(dir_.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "Failed to read " + dir_.path().string() + ": Is a directory");
}

TEST(DefaultConfigPath, FollowsHome) {
  TempDir home;
  // Declared after home, so it is destroyed first: the home setting is released before the
  // directory object it refers to goes away.
  ScopedHome scoped(home.path().string());
  auto path = default_config_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home.path() / ".config" / "vornix" / "config.toml");

  write_file(*path, minimal_broker);
  // No path given means the default path, so this must find the file written one step earlier.
  auto loaded = load_config(std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, minimal_expected());
}

// Without a usable home there is no default path, and the callers that depend on it must pass on
// the same Error unchanged. An empty string given to save counts as no path, so it fails in the
// same way. The byte 0xFF cannot occur in UTF-8, which makes the second home unusable even though
// it is set.
TEST(DefaultConfigPath, NoUsableHomeFailsLoadAndSave) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> homes = {
      {"unset", std::nullopt},
      {"not UTF-8", std::string("/tmp/\xFF")},
  };
  for (const auto& [name, home] : homes) {
    SCOPED_TRACE(name);
    ScopedHome scoped(home);
    const Error expected = Error::config("Cannot determine home directory");
    EXPECT_EQ(default_config_path().error(), expected);
    EXPECT_EQ(load_config(std::nullopt).error(), expected);
    EXPECT_EQ(minimal_expected().save(std::nullopt).error(), expected);
    EXPECT_EQ(minimal_expected().save("").error(), expected);
  }
}

// The load tests call default_hotkeys() for their expected values too, so they would not notice a
// change to the list. Here the bindings are spelled out as key, action, quantity and price offset.
// Order counts, because vectors compare element by element.
TEST(DefaultHotkeys, AreTheEightDocumentedBindings) {
  const std::vector<HotkeyBinding> expected = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},                {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt}, {"Shift+X", "close_position", std::nullopt, std::nullopt},
      {"Shift+K", "cancel_all", std::nullopt, std::nullopt}, {"Shift+F", "flatten", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(default_hotkeys(), expected);
}

// to_string gives the spelling used in the file, and display_name the one for the screen. They
// must not be swapped: the loader is case-sensitive and rejects the upper-case screen name as an
// unknown broker type.
TEST(BrokerTypeNames, FileAndScreenSpellings) {
  EXPECT_EQ(to_string(BrokerType::DxTrade), "dxtrade");
  EXPECT_EQ(to_string(BrokerType::Ibkr), "ibkr");
  EXPECT_EQ(display_name(BrokerType::DxTrade), "dxTrade");
  EXPECT_EQ(display_name(BrokerType::Ibkr), "IBKR");
}

// The example shipped at the repository root must load and show the defaults.
TEST(ExampleConfig, LoadsWithTheDefaults) {
  // Climbs from this source file to the repository root: core/tests/config_load_test.cpp, then
  // core/tests, then core, then the root. Moving the file to another depth means changing the
  // number of parent_path() calls.
  const auto example = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "config.example.toml";
  auto loaded = load_config(example);
  ASSERT_TRUE(loaded) << loaded.error().message;
  Config expected = minimal_expected();
  // The example's server address is free to change, so it is copied from the loaded result and
  // drops out of the comparison. The check below still requires that it is not empty.
  expected.broker.base_url = loaded->broker.base_url;
  // A new user starts with limits that suit the demo.
  expected.account.max_order_quantity = 1000;
  expected.account.max_order_value = 250000;
  EXPECT_FALSE(expected.broker.base_url.empty());
  // The demo's six stocks, so that a copy of the example shows a watchlist.
  expected.watchlist.symbols = {"AAPL", "AMZN", "MSFT", "NVDA", "TSLA", "GOOGL"};
  EXPECT_EQ(*loaded, expected);
}

}  // namespace
}  // namespace vornix::core
