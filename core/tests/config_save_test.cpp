/*
 * Checks Config::save by reading the written file back, both as exact text and through
 * load_config. The tests fix the layout of the document, the values that must survive a round
 * trip, and the credentials that must not reach the disk. The rest concern the file itself: a
 * failed save leaves the old content in place, a symbolic link is followed, and permissions for
 * group and others are removed. A successful save returns an optional notice, so a true result
 * means only that the file was written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "vornix/core/config.hpp"

namespace vornix::core {
namespace {

using testing::read_file;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

// Fills in the optional settings too, so the written document shows every section. 0.1 + 0.2 is
// used because it is not exactly 0.3: it needs 17 significant digits to read back as the same
// double. The credentials are set here, so this Config never equals what loads back after a save.
Config full_config() {
  Config config;
  config.theme = "dark";
  config.broker = {.broker_type = BrokerType::Ibkr,
                   .base_url = "https://dx.example",
                   .gateway_address = "127.0.0.1:4002",
                   .client_id = 2001,
                   .username = "trader",
                   .password = "secret"};
  config.account = {.id = "ACC-1",
                    .allow_live = true,
                    .max_order_quantity = 500.0,
                    .max_order_value = 0.1 + 0.2,
                    .max_price_distance_pct = 2.5,
                    .duplicate_window_ms = 1500};
  config.tui = {.refresh_ms = 250,
                .debug_log = "/tmp/vornix.log",
                .bell_on_fill = false,
                .auto_reconnect = true,
                .hotkey_repeat_ms = 250};
  config.watchlist.symbols = {"AAPL", "BRK.B", "quote \" é"};
  config.hotkeys = {
      {.key = "Shift+!", .action = "limit_buy", .quantity = 1.0, .price_offset = std::nullopt},
      {.key = "Alt+1", .action = "limit_sell", .quantity = 2.5, .price_offset = 0.05},
      {.key = "Shift+X", .action = "close_position", .quantity = std::nullopt, .price_offset = std::nullopt},
  };
  return config;
}

// Takes its argument by value, so the caller's Config keeps its credentials. The result is what a
// save followed by a load is expected to return.
Config without_credentials(Config config) {
  config.broker.username.reset();
  config.broker.password.reset();
  return config;
}

class SaveConfig : public ::testing::Test {
 protected:
  // Only names the path. No file exists there until a test writes or saves one.
  std::filesystem::path target() const { return dir_.path() / "config.toml"; }
  TempDir dir_;
};

// Keys come out in the documented order, numbers keep their types, and the
// credentials are never written.
TEST_F(SaveConfig, WritesTheDocumentInOrder) {
  ASSERT_TRUE(full_config().save(target().string()));
  // Compared byte for byte, blank lines included. Whole doubles keep their fraction, 500.0 and not
  // 500, while integer settings such as client_id have none. A hotkey without a quantity or offset
  // leaves out the line.
  EXPECT_EQ(read_file(target()), R"(theme = "dark"

[broker]
broker_type = "ibkr"
base_url = "https://dx.example"
gateway_address = "127.0.0.1:4002"
client_id = 2001

[account]
id = "ACC-1"
allow_live = true
max_order_quantity = 500.0
max_order_value = 0.30000000000000004
max_price_distance_pct = 2.5
duplicate_window_ms = 1500

[tui]
refresh_ms = 250
debug_log = "/tmp/vornix.log"
bell_on_fill = false
auto_reconnect = true
hotkey_repeat_ms = 250

[watchlist]
symbols = ["AAPL", "BRK.B", "quote \" é"]

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1.0

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 2.5
price_offset = 0.05

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)");
}

// An empty hotkeys list has to be written out, because a file without the key would load with the
// default bindings. It comes first, since after a table header it would belong to that table. The
// empty watchlist needs no such marker: a missing table loads as an empty list. The order limits
// that are not set are left out as well.
TEST_F(SaveConfig, OptionalKeysAreLeftOutAndAccountIsAlwaysWritten) {
  Config config;
  config.broker.base_url = "u";
  ASSERT_TRUE(config.save(target().string()));
  EXPECT_EQ(read_file(target()), R"(hotkeys = []

[broker]
broker_type = "dxtrade"
base_url = "u"

[account]
allow_live = false
max_price_distance_pct = 5.0
duplicate_window_ms = 1000

[tui]
refresh_ms = 100
bell_on_fill = true
auto_reconnect = true
hotkey_repeat_ms = 300
)");
}

TEST_F(SaveConfig, WhatIsSavedLoadsBackUnchanged) {
  struct Case {
    const char* name;
    Config config;
  };
  // Returns a copy of the full settings with one change applied. The credentials are dropped
  // beforehand, as they would make the comparison after loading fail.
  auto changed = [](auto change) {
    Config config = without_credentials(full_config());
    change(config);
    return config;
  };
  const std::vector<Case> cases = {
      {"full", without_credentials(full_config())},
      {"no hotkeys", changed([](Config& c) { c.hotkeys.clear(); })},
      {"no watchlist", changed([](Config& c) { c.watchlist.symbols.clear(); })},
      {"no reconnecting", changed([](Config& c) { c.tui.auto_reconnect = false; })},
      {"default hotkeys", changed([](Config& c) { c.hotkeys = default_hotkeys(); })},
      {"strings needing escapes", changed([](Config& c) {
         // Quote, backslash, newline, bell and delete cannot stand as they are in a single-line
         // basic TOML string, so the writer has to escape them.
         c.theme = "quote \" backslash \\ tab \t newline \n bell \x07 del \x7F";
         // Holds both quote characters and a run of three, so switching to another kind of TOML
         // quoting does not avoid the need for escapes.
         c.account.id = "'single' and \"\"\"triple\"\"\"";
         c.broker.base_url = "https://dx.example/p?a=1&b=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x88";
         c.tui.debug_log = "C:\\logs\\vornix.log";
       })},
      {"awkward numbers", changed([](Config& c) {
         // Very small, very large, infinite and negative values must come back as the same double.
         // The -0.0 case checks less than it seems to: -0.0 == 0.0, so a lost sign would go
         // unnoticed.
         c.hotkeys = {{"a", "limit_buy", 0.1 + 0.2, 1e-7},
                      {"b", "limit_sell", 1e300, -0.05},
                      {"c", "limit_buy", 123456789012.0, std::numeric_limits<double>::infinity()},
                      {"d", "limit_buy", std::numeric_limits<double>::denorm_min(), -0.0}};
       })},
      {"extreme integers", changed([](Config& c) {
         c.broker.client_id = std::numeric_limits<std::int32_t>::min();
         // The largest value that can be saved, 2^63 - 1. One more is refused, as the failure test
         // below shows.
         c.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
         c.tui.hotkey_repeat_ms = 0;
         c.account.duplicate_window_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
       })},
      {"dxtrade without extras", changed([](Config& c) {
         c.broker = BrokerConfig{};
         c.broker.base_url = "u";
         c.account = {};
         c.tui = {};
         c.theme.reset();
       })},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one target, so from the second on this also replaces an existing file.
    auto saved = test.config.save(target().string());
    ASSERT_TRUE(saved) << saved.error().message;
    auto loaded = load_config(target());
    ASSERT_TRUE(loaded) << loaded.error().message << "\n" << read_file(target());
    EXPECT_EQ(*loaded, test.config);
  }
}

// Needs its own test because NaN is not equal to itself, so comparing whole Configs would fail
// even after a perfect round trip. The loader accepts NaN as a hotkey quantity, although it
// rejects it for the account limits.
TEST_F(SaveConfig, NotANumberSurvivesTheRoundTrip) {
  Config config = without_credentials(full_config());
  config.hotkeys = {{"a", "limit_buy", std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
  ASSERT_TRUE(config.save(target().string()));
  auto loaded = load_config(target());
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(loaded->hotkeys.at(0).quantity);
  EXPECT_TRUE(std::isnan(*loaded->hotkeys.at(0).quantity));
}

TEST_F(SaveConfig, CredentialsLoadedFromAFileAreNotWrittenBack) {
  write_file(target(), "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"secret\"\n");
  auto loaded = load_config(target());
  ASSERT_TRUE(loaded);
  // Makes sure the password was really read. Otherwise the searches below would pass without
  // proving anything.
  ASSERT_EQ(loaded->broker.password, "secret");
  ASSERT_TRUE(loaded->save(target().string()));
  const std::string written = read_file(target());
  // Looks for the key names as well as the secret, so an empty or masked entry would fail too.
  // Saving over a file that held credentials therefore removes them from it.
  EXPECT_EQ(written.find("username"), std::string::npos) << written;
  EXPECT_EQ(written.find("password"), std::string::npos) << written;
  EXPECT_EQ(written.find("secret"), std::string::npos) << written;
}

TEST_F(SaveConfig, CreatesMissingParentDirectories) {
  const auto nested = dir_.path() / "a" / "b" / "c" / "config.toml";
  ASSERT_TRUE(full_config().save(nested.string()));
  EXPECT_TRUE(load_config(nested));
}

TEST_F(SaveConfig, AbsentOrEmptyPathMeansTheDefaultPath) {
  ScopedHome home(dir_.path().string());
  const auto expected_path = dir_.path() / ".config" / "vornix" / "config.toml";
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Clears what the previous pass wrote, so the second pass cannot succeed by loading the first
    // one's file. It also makes save create the directories again.
    std::filesystem::remove_all(dir_.path() / ".config");
    ASSERT_TRUE(full_config().save(path));
    auto loaded = load_config(expected_path);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, without_credentials(full_config()));
  }
}

TEST_F(SaveConfig, FailuresAreReportedAndLeaveTheFileAlone) {
  const std::string original = "[broker]\nbase_url = \"keep me\"\n";
  write_file(target(), original);
  write_file(dir_.path() / "plain-file", "x");

  Config too_slow = full_config();
  // The cast comes before the + 1, so the sum is unsigned and gives 9223372036854775808. Adding to
  // the signed maximum would overflow.
  too_slow.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  Config too_long = full_config();
  too_long.account.duplicate_window_ms = std::numeric_limits<std::uint64_t>::max();
  Config not_text = full_config();
  not_text.tui.debug_log = "/tmp/\xFF.log";

  struct Case {
    const char* name;
    Config config;
    std::string path;
    // Only the start is compared, since for the directory failure the system's own reason follows.
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"refresh beyond TOML integers", too_slow, target().string(),
       "Failed to serialize config: `tui.refresh_ms` = 9223372036854775808 is out of range"},
      {"duplicate window beyond TOML integers", too_long, target().string(),
       "Failed to serialize config: `account.duplicate_window_ms` = 18446744073709551615 is out of range"},
      {"string that is not UTF-8", not_text, target().string(),
       "Failed to serialize config: `tui.debug_log` is not valid UTF-8"},
      {"parent is a file", full_config(), (dir_.path() / "plain-file" / "config.toml").string(),
       "Failed to create config directory " + (dir_.path() / "plain-file").string() + ": "},
      {"target is a directory", full_config(), dir_.path().string(),
       "Failed to write " + dir_.path().string() + ": Is a directory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto saved = test.config.save(test.path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Error::Kind::Config);
    EXPECT_TRUE(saved.error().message.starts_with(test.message_start)) << saved.error().message;
    // Checked after each failure. For the first three cases the target is the file being saved, so
    // an unserializable Config must be refused before the old content is touched.
    EXPECT_EQ(read_file(target()), original);
  }
}

// A write that stops part-way (here the file size limit, as a full disk
// would) reports the failure and leaves the old file whole, with nothing
// half-written beside it.
TEST_F(SaveConfig, AWriteThatFailsPartWayKeepsTheOldFile) {
  const std::string original = "[broker]\nbase_url = \"keep me\"\n";
  // Written before the limit applies: at 30 bytes, this text would itself exceed the 16 allowed
  // below.
  write_file(target(), original);

  // The lambda confines the limit to the save. It ends when the lambda returns, before the checks
  // and any failure output that might go to a file.
  auto saved = [&] {
    testing::ScopedFileSizeLimit limit(16);
    return full_config().save(target().string());
  }();

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Failed to write " + target().string() + ": File too large");
  EXPECT_EQ(read_file(target()), original);
  std::vector<std::string> names;
  // Lists the whole directory, so a leftover temporary file is found whatever its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

// Saving through a symbolic link replaces the file it points to and keeps
// the link; a private file stays private.
TEST_F(SaveConfig, FollowsALinkAndKeepsPermissions) {
  const auto real = dir_.path() / "real.toml";
  write_file(real, "[broker]\nbase_url = \"old\"\n");
  std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(real, target());

  ASSERT_TRUE(without_credentials(full_config()).save(target().string()));

  // Writing a new file over the link's own path would turn it into a regular file and leave
  // real.toml with the old text. This check and the next catch both.
  EXPECT_TRUE(std::filesystem::is_symlink(target()));
  EXPECT_NE(read_file(real).find("https://dx.example"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(real).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The file holds the credentials' neighbours (server, account): whatever
// the umask, a new file is 0600, and an old one keeps only its owner's
// bits, with a notice when that took anything away.
TEST_F(SaveConfig, LeavesTheFilePrivateAndSaysWhenItWasNot) {
  struct Case {
    std::optional<unsigned> before;  // absent: no file yet
    unsigned after;
    bool notice;
  };
  // The leading zero makes these octal. Only the owner's bits are kept, and none are added: 0644
  // becomes 0600, but 0400 stays 0400 and gives no notice. That case also shows that a file its
  // owner may only read can still be replaced.
  const std::vector<Case> cases = {
      {std::nullopt, 0600, false}, {0644, 0600, true}, {0660, 0600, true},
      {0606, 0600, true},          {0600, 0600, false}, {0400, 0400, false},
  };
  // With no umask the system removes no bits, so a new file can be 0600 only if save asks for that
  // itself.
  const mode_t old_umask = ::umask(0);
  for (const auto& test : cases) {
    // The trace shows the mode in decimal, so 0644 appears as 420.
    SCOPED_TRACE(test.before ? std::to_string(*test.before) : "no file");
    std::filesystem::remove(target());
    if (test.before) {
      write_file(target(), "[broker]\nbase_url = \"old\"\n");
      std::filesystem::permissions(target(), std::filesystem::perms(*test.before));
    }
    auto saved = without_credentials(full_config()).save(target().string());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(std::filesystem::status(target()).permissions(), std::filesystem::perms(test.after));
    char was[8];
    // Four octal digits, as in the notice: 0644 prints as "0644". With no earlier file the 0 is
    // only a filler, because that case expects no notice.
    std::snprintf(was, sizeof was, "%04o", test.before.value_or(0));
    EXPECT_EQ(*saved, test.notice ? std::optional(target().string() + " is now private (mode 0600; it was " + was + ")")
                                  : std::nullopt);
  }
  ::umask(old_umask);
}

}  // namespace
}  // namespace vornix::core
