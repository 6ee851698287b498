// The credential store against the real kernel key retention service. Every
// test works in a private keyring it creates under this process's keyring and
// invalidates afterwards; the user's own entries are never read or written.

#include <keyutils.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "../src/config/keyring.hpp"
#include "config_test_support.hpp"
#include "vornix/core/credentials.hpp"

namespace vornix::core {
namespace {

using testing::read_file;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

const std::string no_entry = "No matching entry found in secure storage";

// Owns one kernel keyring for the length of a test. Copying is deleted because two owners would
// both invalidate the same serial, the first one while the other still uses it. Keep one alive at
// a time: a second keyring with the same description takes over the first one's link in the
// process keyring.
class PrivateKeyring {
 public:
  PrivateKeyring() : serial_(add_key("keyring", "vornix-test", nullptr, 0, KEY_SPEC_PROCESS_KEYRING)) {
    // Throws because GoogleTest's ASSERT macros return from the function, which a constructor does
    // not allow.
    if (serial_ < 0) throw std::runtime_error("cannot create a test keyring: " + std::to_string(errno));
  }
  ~PrivateKeyring() { keyctl_invalidate(serial_); }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  key_serial_t serial() const { return serial_; }

  // Keys linked directly into the keyring.
  std::vector<key_serial_t> keys() const {
    void* buffer = nullptr;
    // Reading a keyring yields the serials of its keys as a packed array, with the length in
    // bytes: 8 bytes are two keys. On failure the length is negative, the result stays empty and
    // free gets a null pointer, which is allowed.
    const long length = keyctl_read_alloc(serial_, &buffer);
    std::vector<key_serial_t> result;
    if (length > 0) {
      const auto* serials = static_cast<const key_serial_t*>(buffer);
      result.assign(serials, serials + static_cast<std::size_t>(length) / sizeof(key_serial_t));
    }
    std::free(buffer);
    return result;
  }

  std::optional<std::string> value_of(const char* description) const {
    // The final 0 means that the key found is not linked into another keyring. Reading through the
    // kernel calls, not through load_credentials, lets a test see what was really stored.
    const long key = keyctl_search(serial_, "user", description, 0);
    if (key < 0) return std::nullopt;
    void* buffer = nullptr;
    const long length = keyctl_read_alloc(static_cast<key_serial_t>(key), &buffer);
    std::optional<std::string> value;
    // Built from pointer and length, so zero bytes inside a value would survive.
    if (length >= 0) value.emplace(static_cast<const char*>(buffer), static_cast<std::size_t>(length));
    std::free(buffer);
    return value;
  }

  // Plants an entry without going through save_credentials. It returns void because ASSERT_GE
  // needs that; a failure leaves this helper only, and the calling test runs on with the failure
  // recorded.
  void put(const char* description, const std::string& value) const {
    ASSERT_GE(add_key("user", description, value.data(), value.size(), serial_), 0);
  }

 private:
  key_serial_t serial_;
};

// Points the credential store at a fresh keyring for each test. The order of the members matters:
// scope_ needs the serial of ring_, and being destroyed first it ends the redirection before the
// keyring is invalidated.
class CredentialStore : public ::testing::Test {
 protected:
  PrivateKeyring ring_;
  ScopedCredentialKeyring scope_{ring_.serial()};
};

TEST_F(CredentialStore, EntriesAreUserKeysNamedByServiceAndUser) {
  ASSERT_TRUE(save_credentials("trader", "secret"));
  EXPECT_EQ(ring_.value_of("vornix:username"), "trader");
  EXPECT_EQ(ring_.value_of("vornix:password"), "secret");
  // Counting the keys shows that nothing else was stored beside the two entries.
  EXPECT_EQ(ring_.keys().size(), 2u);
}

TEST_F(CredentialStore, ValuesComeBackExactlyAsStored) {
  // Blanks at the ends, control characters, multi-byte UTF-8 and a 4096-byte value must not be
  // trimmed or cut. The keyring is not cleared between the cases, so each save after the first
  // also replaces values of another length.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"trader", "secret"},
      {"  leading and trailing  ", "\tpass word \n"},
      {"\xC3\xBC" "ser", "p\xC3\xA4ss\xE2\x82\xAC\xF0\x9F\x94\x91"},
      {"x", std::string(4096, 'p')},
  };
  for (const auto& [username, password] : cases) {
    SCOPED_TRACE(username);
    ASSERT_TRUE(save_credentials(username, password));
    auto loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, std::pair(username, password));
  }
}

TEST_F(CredentialStore, SavingAgainReplacesTheValues) {
  ASSERT_TRUE(save_credentials("first", "one"));
  ASSERT_TRUE(save_credentials("second", "two"));
  // Still two keys: the old values are not left behind next to the new ones.
  EXPECT_EQ(ring_.keys().size(), 2u);
  EXPECT_EQ(load_credentials(), (std::pair<std::string, std::string>("second", "two")));
}

TEST_F(CredentialStore, LoadFailuresNameTheMissingOrBadEntry) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> stored;
    std::string message;
  };
  // The username is looked up first, so it is the one named when both are missing. Descriptions
  // must match in full: neither "other:username" nor plain "username" counts as the store's entry.
  const std::vector<Case> cases = {
      {"nothing stored", {}, "Failed to load username from keyring: " + no_entry},
      {"only a username", {{"vornix:username", "trader"}}, "Failed to load password from keyring: " + no_entry},
      {"only a password", {{"vornix:password", "secret"}}, "Failed to load username from keyring: " + no_entry},
      {"username not UTF-8",
       {{"vornix:username", "caf\xE9"}, {"vornix:password", "secret"}},
       "Failed to load username from keyring: Data is not UTF-8 encoded"},
      {"password not UTF-8",
       {{"vornix:username", "trader"}, {"vornix:password", "\xFF\xFE"}},
       "Failed to load password from keyring: Data is not UTF-8 encoded"},
      {"other service's keys are not ours",
       {{"other:username", "trader"}, {"username", "trader"}},
       "Failed to load username from keyring: " + no_entry},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Unlinks the entries of the previous case but keeps the keyring itself, so scope_ stays
    // valid.
    keyctl_clear(ring_.serial());
    // Written directly because some of these states, such as a password without a username, are
    // not what save_credentials leaves behind.
    for (const auto& [description, value] : test.stored) ring_.put(description, value);
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), Error::config(test.message));
  }
}

TEST_F(CredentialStore, EmptyValuesAreRefused) {
  const std::string empty_text = "Attribute secret is invalid: cannot be empty";

  auto no_username = save_credentials("", "secret");
  ASSERT_FALSE(no_username);
  EXPECT_EQ(no_username.error(), Error::config("Failed to save username to keyring: " + empty_text));
  // The username is handled first and its failure ends the save, so the valid password is not
  // written.
  EXPECT_TRUE(ring_.keys().empty()) << "the password must not be stored either";

  auto no_password = save_credentials("trader", "");
  ASSERT_FALSE(no_password);
  EXPECT_EQ(no_password.error().display(), "config error: Failed to save password to keyring: " + empty_text);
  // The two writes are not undone together: when the password is refused, the username from the
  // same call stays. A load at this point would report the missing password.
  EXPECT_EQ(ring_.value_of("vornix:username"), "trader");
  EXPECT_EQ(ring_.value_of("vornix:password"), std::nullopt);
}

// Four threads make 200 loads each while the main thread saves 200 new pairs. Only the prefixes
// are checked, so a username from one save next to a password from another passes; a missing or
// damaged value does not. The redirection set up by the fixture has to reach the reader threads as
// well.
TEST_F(CredentialStore, ConcurrentReadersSeeWholeValues) {
  ASSERT_TRUE(save_credentials("user-0", "pass-0"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto loaded = load_credentials();
        if (!loaded || !loaded->first.starts_with("user-") || !loaded->second.starts_with("pass-")) ++failures;
      }
    });
  }
  for (int i = 1; i <= 200; ++i) ASSERT_TRUE(save_credentials("user-" + std::to_string(i), "pass-" + std::to_string(i)));
  // The counter is read after the joins, when no reader can add to it any more.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ring_.keys().size(), 2u);
}

TEST(CredentialStoreReach, AKeyringThatCannotBeUsedIsReportedAsUnreachable) {
  PrivateKeyring ring;
  // An existing key of type "user" has a valid serial but cannot hold other keys, unlike the
  // second case, which is a keyring that has been invalidated. Both are created inside the private
  // ring, away from the user's keyrings.
  const key_serial_t not_a_keyring = add_key("user", "vornix-test-plain", "x", 1, ring.serial());
  ASSERT_GE(not_a_keyring, 0);
  const key_serial_t gone = add_key("keyring", "vornix-test-gone", nullptr, 0, ring.serial());
  ASSERT_GE(gone, 0);
  keyctl_invalidate(gone);
  // Invalidated keys vanish once the kernel's collector has run; until then
  // they already refuse every operation.
  struct Case {
    const char* name;
    key_serial_t serial;
  };
  for (const Case& test : {Case{"plain key", not_a_keyring}, Case{"invalidated keyring", gone}}) {
    SCOPED_TRACE(test.name);
    ScopedCredentialKeyring scope(test.serial);
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    // Only the beginning is compared, since the rest is the system's reason and may differ between
    // the two cases.
    EXPECT_TRUE(loaded.error().message.starts_with(
        "Failed to load username from keyring: Couldn't access platform secure storage: "))
        << loaded.error().message;
    auto saved = save_credentials("trader", "secret");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with(
        "Failed to save username to keyring: Couldn't access platform secure storage: "))
        << saved.error().message;
  }
}

// Which keyring the store picks when nothing is injected. Only serial numbers
// are compared: no entry is read or written here.
long no_persistent_keyrings(uid_t, keyring::Serial) {
  // Has the signature of keyctl_get_persistent and fails the way the real call does, with -1 and
  // errno. This value means that the kernel has no persistent keyrings.
  errno = EOPNOTSUPP;
  return -1;
}
long persistent_keyring_denied(uid_t, keyring::Serial) {
  // The feature exists here but access is refused, which default_keyring must treat differently
  // from a kernel without it.
  errno = EACCES;
  return -1;
}

TEST(DefaultKeyring, IsThePersistentKeyringWhenTheKernelHasOne) {
  // A uid of -1 stands for the calling user. The call also links the persistent keyring into the
  // process keyring.
  const long persistent = keyctl_get_persistent(static_cast<uid_t>(-1), KEY_SPEC_PROCESS_KEYRING);
  // A kernel built without the feature skips the test; other failures are caught by the assertion
  // below.
  if (persistent < 0 && errno == EOPNOTSUPP) GTEST_SKIP() << "kernel without persistent keyrings";
  ASSERT_GE(persistent, 0);
  EXPECT_EQ(keyring::default_keyring(keyctl_get_persistent), persistent);
}

TEST(DefaultKeyring, FallsBackToTheUserKeyringOnlyWithoutPersistentKeyrings) {
  // The 1 asks the kernel to create the user keyring if it does not exist yet.
  const key_serial_t user = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1);
  ASSERT_GE(user, 0);
  EXPECT_EQ(keyring::default_keyring(no_persistent_keyrings), user);
  // A denial comes back as an error. Falling back here would quietly move the store to another
  // keyring.
  EXPECT_EQ(keyring::default_keyring(persistent_keyring_denied),
            std::unexpected(std::string("Couldn't access platform secure storage: Permission denied")));
}

TEST(KeyringFromEnvironment, TakesOnlyASerialNumber) {
  using Parsed = keyring::StoreResult<std::optional<keyring::Serial>>;
  // The rejected text is quoted in the message, which makes the leading blank in " 12" visible.
  const auto refused = [](const std::string& value) -> Parsed {
    return std::unexpected("Couldn't access platform secure storage: VORNIX_KEYRING is not a keyring serial number: \"" +
                           value + "\"");
  };
  // Unset and empty both mean that no keyring was chosen and are not errors. Negative numbers pass
  // because the kernel's special keyrings have them: -3 is the session keyring. 0 names no key,
  // "@s" is keyctl's shorthand and not a number, and 99999999999 does not fit a 32-bit serial.
  const std::vector<std::pair<const char*, Parsed>> cases = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"123456789", 123456789},
      {"-3", -3},
      {"0", refused("0")},
      {"12ab", refused("12ab")},
      {" 12", refused(" 12")},
      {"@s", refused("@s")},
      {"99999999999", refused("99999999999")},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text ? text : "(unset)");
    EXPECT_EQ(keyring::keyring_from_text(text), expected);
  }
}

// The start-up move of credentials out of the configuration file.
class MigrateCredentials : public CredentialStore {
 protected:
  // broker_lines lands inside the [broker] table and must end with a line end, or [tui] would be
  // glued to its last line. The theme and [tui] entries around it show whether the rest of the
  // file survives.
  std::filesystem::path write_config(const std::string& broker_lines, const std::string& name = "config.toml") {
    const auto path = dir_.path() / name;
    write_file(path, "theme = \"dark\"\n[broker]\nbase_url = \"https://dx.example\"\n" + broker_lines +
                         "[tui]\nrefresh_ms = 250\n");
    return path;
  }
  // Declared before home_, which takes its path. With HOME inside this directory, a configuration
  // written to the default place would show up as .config here and not in the user's real home.
  TempDir dir_;
  ScopedHome home_{dir_.path().string()};
};

TEST_F(MigrateCredentials, MovesBothIntoTheStoreAndRewritesTheFile) {
  const auto path = write_config("username = \" trader \"\npassword = \"pass word\"\n");
  auto config = load_config(path);
  ASSERT_TRUE(config);
  migrate_credentials(*config, path);

  // The loaded record is cleared too, so the credentials do not linger in the configuration in
  // memory.
  EXPECT_EQ(config->broker.username, std::nullopt);
  EXPECT_EQ(config->broker.password, std::nullopt);
  // The blanks around the username are part of the value and are kept.
  EXPECT_EQ(load_credentials(), (std::pair<std::string, std::string>(" trader ", "pass word")));
  const std::string written = read_file(path);
  EXPECT_EQ(written.find("username"), std::string::npos) << written;
  EXPECT_EQ(written.find("password"), std::string::npos) << written;
  auto reloaded = load_config(path);
  ASSERT_TRUE(reloaded);
  // Reading the file again gives the same record as the one in memory, so no other setting was
  // lost in the rewrite.
  EXPECT_EQ(*reloaded, *config);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".config")) << "only the loaded file is written";
}

// The user's own file keeps every byte but the two credential lines, in
// each way TOML lets a string be written on one line; the file is then
// private to its owner, and the first screen says so.
TEST_F(MigrateCredentials, CutsOnlyTheCredentialLinesOutOfTheFileAsWritten) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Comes after the credentials in two of the cases, with a blank line, a comment and a trailing
  // comment that must all stay.
  const std::string tail = "\n# Interface\n[tui]\nrefresh_ms = 250 # ms\n";
  const std::vector<Case> cases = {
      {"comments, blank lines and comments after the values",
       "# My settings\n[broker]\n# the server\nbase_url = \"https://dx.example\"  # demo\n\n"
       "username = \"trader\"   # login name\npassword = \"s3cret\"#no blank before the comment\n" + tail,
       "# My settings\n[broker]\n# the server\nbase_url = \"https://dx.example\"  # demo\n\n" + tail},
      {"CRLF line ends, indented keys, blanks around =",
       "[broker]\r\n  base_url = \"https://dx.example\"\r\n\tusername\t=\t\"trader\"\r\n  password =\"pw\" \r\n"
       "[tui]\r\nrefresh_ms = 250\r\n",
       "[broker]\r\n  base_url = \"https://dx.example\"\r\n[tui]\r\nrefresh_ms = 250\r\n"},
      {"literal and one-line multi-line strings",
       "[broker]\nusername = '''tr'ader'''\npassword = \"\"\"pa\"ss\"\"\"\"\"\nbase_url = 'https://dx.example'\n",
       "[broker]\nbase_url = 'https://dx.example'\n"},
      {"escapes, a # inside the value, quoted keys",
       "[broker]\nbase_url = \"https://dx.example\"\n\"username\" = 'C:\\u'\n'password' = \"a\\\"#b\\\\\" # c\n" + tail,
       "[broker]\nbase_url = \"https://dx.example\"\n" + tail},
      {"password first, the last line without a line end",
       "[ broker ]\npassword = \"pw\"\nbase_url = \"https://dx.example\"\nusername = \"trader\"",
       "[ broker ]\nbase_url = \"https://dx.example\"\n"},
      {"the same names in other tables stay",
       "[broker]\nbase_url = \"https://dx.example\"\nusername = \"trader\"\npassword = \"pw\"\n"
       "[account]\nusername = \"kept\"\n[[hotkeys]]\nkey = \"password\"\naction = \"close_half\"\n",
       "[broker]\nbase_url = \"https://dx.example\"\n"
       "[account]\nusername = \"kept\"\n[[hotkeys]]\nkey = \"password\"\naction = \"close_half\"\n"},
  };
  const auto path = dir_.path() / "config.toml";
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    keyctl_clear(ring_.serial());
    write_file(path, test.before);
    // Set explicitly, because the message below quotes the old mode and the umask would otherwise
    // decide it.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    auto config = load_config(path);
    ASSERT_TRUE(config) << config.error().message;
    const auto migration = migrate_credentials(*config, path);

    EXPECT_EQ(migration.problem, "");
    EXPECT_EQ(migration.moved, "Moved the username and password from " + path.string() + " to the key store; " +
                                   path.string() + " is now private (mode 0600; it was 0644)");
    EXPECT_EQ(read_file(path), test.after);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
    ASSERT_TRUE(load_credentials());
    auto reloaded = load_config(path);
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    // Cutting lines from the text must leave the same settings that are held in memory after the
    // move.
    EXPECT_EQ(*reloaded, *config);
  }
}

// The fault as users met it: a copy of the shipped example with the two
// credential lines filled in keeps every comment and line of the example.
TEST_F(MigrateCredentials, TheUsersCopyOfTheExampleKeepsEveryComment) {
  // Three steps up from core/tests lead to the top directory. This relies on the path given to the
  // compiler still being valid when the test runs.
  const auto example =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "config.example.toml";
  const std::string shipped = read_file(example);
  std::string filled = shipped;
  std::string expected = shipped;
  for (const std::string line : {"username = \"trader\"\n", "password = \"secret\"\n"}) {
    // The shipped example must hold both lines commented out, in exactly this spelling; otherwise
    // the assertion below stops the test.
    const std::size_t at = filled.find("# " + line);
    ASSERT_NE(at, std::string::npos) << line;
    // Dropping the two characters "# " turns the comment into a live setting.
    filled.erase(at, 2);
    // expected loses the whole commented line: 20 characters for the username line plus 2 for "#
    // ". It is searched afresh because the offsets in the two strings differ after the first
    // round.
    expected.erase(expected.find("# " + line), line.size() + 2);
  }
  const auto path = dir_.path() / "config.toml";
  write_file(path, filled);
  auto config = load_config(path);
  ASSERT_TRUE(config) << config.error().message;
  const auto migration = migrate_credentials(*config, path);
  EXPECT_EQ(migration.problem, "");
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(load_credentials(), (std::pair<std::string, std::string>("trader", "secret")));
}

// A file whose credentials are not on lines of their own is left exactly as
// it was (mode too), and the user is told; the key store has them anyway,
// so the session goes on.
TEST_F(MigrateCredentials, AFileItCannotEditThatWayIsLeftUntouchedAndSaysSo) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"inline table",
       "broker = { base_url = \"https://dx.example\", username = \"trader\", password = \"pw\" }\n",
       "[broker] is an inline table (broker = { … })"},
      {"dotted keys",
       "broker.base_url = \"https://dx.example\"\nbroker.username = \"trader\"\nbroker.password = \"pw\"\n",
       "its username line is not a plain `username = \"…\"` line in [broker] (a dotted or escaped key?)"},
      {"a value over two lines",
       "[broker]\nbase_url = \"https://dx.example\"\nusername = \"trader\"\npassword = \"\"\"\npw\"\"\"\n",
       "its password takes more than one line"},
      {"a key with an escape",
       "[broker]\nbase_url = \"https://dx.example\"\nusername = \"trader\"\n\"pass\\u0077ord\" = \"pw\"\n",
       "its password line is not a plain `password = \"…\"` line in [broker] (a dotted or escaped key?)"},
  };
  const auto path = dir_.path() / "config.toml";
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    keyctl_clear(ring_.serial());
    write_file(path, test.text);
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    auto config = load_config(path);
    ASSERT_TRUE(config) << config.error().message;
    const auto migration = migrate_credentials(*config, path);

    // Stays empty although the key store has both values, because the file still holds them too.
    EXPECT_EQ(migration.moved, "");
    EXPECT_EQ(migration.problem, "Could not remove the password from " + path.string() + ": " + test.reason +
                                     " — the key store has them now; delete username and password from the file by hand");
    EXPECT_EQ(read_file(path), test.text);
    // The mode is tightened only together with a successful edit.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(load_credentials(), (std::pair<std::string, std::string>("trader", "pw")));
  }
}

// A write that fails (here the file size limit, as a full disk would) keeps
// the old file and says why; the key store already has the credentials.
TEST_F(MigrateCredentials, AFailedWriteIsReported) {
  const auto path = write_config("username = \"trader\"\npassword = \"secret\"\n");
  const std::string before = read_file(path);
  auto config = load_config(path);
  ASSERT_TRUE(config);

  // The lambda confines the limit to the migration. 16 bytes are less than the file needs, so
  // writing the new text fails, while the reads and checks afterwards run without the limit.
  const auto migration = [&] {
    testing::ScopedFileSizeLimit limit(16);
    return migrate_credentials(*config, path);
  }();

  EXPECT_EQ(migration.moved, "");
  EXPECT_EQ(migration.problem, "Could not remove the password from " + path.string() + ": File too large");
  // The old text is complete, not cut off at the limit, so a failed write does not damage the
  // user's file.
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(load_credentials(), (std::pair<std::string, std::string>("trader", "secret")));
}

TEST_F(MigrateCredentials, IncompleteCredentialsStayInTheFile) {
  struct Case {
    const char* name;
    std::string broker_lines;
  };
  const std::vector<Case> cases = {
      {"username only", "username = \"trader\"\n"},
      {"password only", "password = \"secret\"\n"},
      {"empty password", "username = \"trader\"\npassword = \"\"\n"},
      {"empty username", "username = \"\"\npassword = \"secret\"\n"},
      {"neither", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The same file is overwritten for each case. The keyring needs no clearing, because nothing
    // may be stored in any of them.
    const auto path = write_config(test.broker_lines);
    const std::string before = read_file(path);
    auto config = load_config(path);
    ASSERT_TRUE(config);
    migrate_credentials(*config, path);
    // The record is cleared even though nothing was moved, so later code cannot take half a login
    // from the configuration.
    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    // save_credentials alone would keep the username when the password is empty. An empty ring
    // shows that the migration leaves no such half pair.
    EXPECT_TRUE(ring_.keys().empty());
    EXPECT_EQ(read_file(path), before);
  }
}

TEST_F(MigrateCredentials, AStoreThatRefusesLeavesTheFileAlone) {
  const key_serial_t not_a_keyring = add_key("user", "vornix-test-plain", "x", 1, ring_.serial());
  ASSERT_GE(not_a_keyring, 0);
  // Takes over from the fixture's keyring for the rest of this test, so the save inside the
  // migration fails.
  ScopedCredentialKeyring unusable(not_a_keyring);
  const auto path = write_config("username = \"trader\"\npassword = \"secret\"\n");
  const std::string before = read_file(path);
  auto config = load_config(path);
  ASSERT_TRUE(config);
  const auto migration = migrate_credentials(*config, path);
  EXPECT_EQ(config->broker.password, std::nullopt);
  // The file now has the only copy of the credentials, so it must not be edited.
  EXPECT_EQ(read_file(path), before);
  // Beginning and end are compared separately, because the system's reason stands between them.
  EXPECT_TRUE(migration.problem.starts_with(
      "Could not move the username and password to the key store: Failed to save username to keyring: "))
      << migration.problem;
  EXPECT_TRUE(migration.problem.ends_with("; they stay in " + path.string())) << migration.problem;
}

// A file name that is not UTF-8 is still the file that gets rewritten; the
// default configuration under HOME is not touched.
TEST_F(MigrateCredentials, RewritesTheLoadedFileWhateverItsNameHolds) {
  // The byte 0xFF cannot occur in UTF-8, so a path that was converted to text and back on the way
  // could miss this file.
  const auto path = write_config("username = \"trader\"\npassword = \"secret\"\n", "conf\xFF.toml");
  auto config = load_config(path);
  ASSERT_TRUE(config);
  migrate_credentials(*config, path);
  EXPECT_EQ(read_file(path).find("secret"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".config"));
  EXPECT_TRUE(load_credentials());
}

}  // namespace
}  // namespace vornix::core
