// The configuration editor: focus tables, typing rules, saving for both
// brokers into the configuration file in use and a private keyring.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/config_editor_keys.hpp"
#include "keys_support.hpp"
#include "program/cli.hpp"
#include "program/startup.hpp"
#include "vornix/core/credentials.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using testing::type;

// The step depends on the broker as well as the position, so the same focus number can lead to
// different places. The table also covers positions that belong to the other broker, such as 1 for
// IBKR or 4 for DXtrade: from there the focus must still walk out of the foreign fields instead of
// getting stuck.
TEST(ConfigEditorFocus, ForwardAndBackwardTables) {
  // from, forward DXtrade, forward IBKR, backward DXtrade, backward IBKR
  struct Row {
    int from, fwd_dx, fwd_ib, back_dx, back_ib;
  };
  // Only two steps differ between the brokers. Forward from 0 goes to 1 for DXtrade and to 4 for
  // IBKR, and backward from 6 goes to 3 or to 5. DXtrade therefore jumps over 4 and 5, and IBKR
  // over 1 to 3.
  const std::vector<Row> rows = {
      {0, 1, 4, 9, 9}, {1, 2, 2, 0, 0}, {2, 3, 3, 1, 1}, {3, 6, 6, 2, 2}, {4, 5, 5, 0, 0},
      {5, 6, 6, 4, 4}, {6, 7, 7, 3, 5}, {7, 8, 8, 6, 6}, {8, 9, 9, 7, 7}, {9, 0, 0, 8, 8},
  };
  for (const auto& r : rows) {
    // The second argument chooses IBKR and the third goes backward, so these four calls cover the
    // four columns of a row in order.
    EXPECT_EQ(next_cfg_focus(r.from, false, false), r.fwd_dx) << r.from;
    EXPECT_EQ(next_cfg_focus(r.from, true, false), r.fwd_ib) << r.from;
    EXPECT_EQ(next_cfg_focus(r.from, false, true), r.back_dx) << r.from;
    EXPECT_EQ(next_cfg_focus(r.from, true, true), r.back_ib) << r.from;
  }
}

// Where the table test calls the step function directly, this one goes through real key presses,
// so it also proves that the editor passes its broker choice and the Shift state on to that
// function.
TEST(ConfigEditorFocus, TabKeysVisitOnlyTheChosenBrokersFields) {
  struct Case {
    bool ibkr;
    bool shift;
    std::vector<int> visited;
  };
  // Each list holds the focus after every press, starting from a new editor at 0 and ending back
  // at 0, which makes it one full round. With IBKR and Shift, 0 goes to 9, then 8, 7, 6, 5, 4 and
  // 0 again.
  const std::vector<Case> cases = {
      {false, false, {1, 2, 3, 6, 7, 8, 9, 0}},
      {true, false, {4, 5, 6, 7, 8, 9, 0}},
      {false, true, {9, 8, 7, 6, 3, 2, 1, 0}},
      {true, true, {9, 8, 7, 6, 5, 4, 0}},
  };
  for (const auto& c : cases) {
    App app;
    app.mode = Mode::ConfigEditor;
    app.config_editor.ibkr = c.ibkr;
    std::vector<int> visited;
    for (std::size_t i = 0; i < c.visited.size(); ++i) {
      // The error is put back before every press, so the check below shows that each Tab clears it
      // and not just the first.
      app.config_editor.error = "old";
      press(app, key(KeyCode::Tab, c.shift ? testing::kShift : term::Modifiers{}));
      visited.push_back(app.config_editor.focus);
      EXPECT_EQ(app.config_editor.error, "");
    }
    EXPECT_EQ(visited, c.visited);
  }
}

// Typing keeps spaces exactly as entered, even leading and trailing ones, because trimming belongs
// to the save. The client id is the exception: it takes digits only, so "1a 2-" leaves "12".
TEST(ConfigEditorTyping, RulesPerField) {
  struct Case {
    int focus;
    std::string typed;
    // A pointer to member lets each row name the form field that its focus number should edit, so
    // a key that lands in the wrong field fails the comparison.
    std::string ConfigEditor::*field;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {ConfigEditor::Url, "a b", &ConfigEditor::url, "a b"},
      {ConfigEditor::Username, "Jo Q", &ConfigEditor::username, "Jo Q"},
      {ConfigEditor::Password, " p ", &ConfigEditor::password, " p "},
      {ConfigEditor::Gateway, "h:1 ", &ConfigEditor::gateway, "h:1 "},
      {ConfigEditor::ClientId, "1a 2-", &ConfigEditor::client_id, "12"},
      {ConfigEditor::Account, "D 1", &ConfigEditor::account, "D 1"},
      {ConfigEditor::DebugLog, "~/x y", &ConfigEditor::debug_log, "~/x y"},
  };
  for (const auto& c : cases) {
    App app;
    app.mode = Mode::ConfigEditor;
    app.config_editor.focus = c.focus;
    type(app, c.typed);
    EXPECT_EQ(app.config_editor.*c.field, c.expected) << c.focus;
    press(app, key(KeyCode::Backspace));
    // Backspace takes the last character off, so "12" becomes "1". The expected value drops one
    // byte, which equals one character only while the typed texts are ASCII.
    EXPECT_EQ(app.config_editor.*c.field, c.expected.substr(0, c.expected.size() - 1)) << c.focus;
  }
}

// A new editor has its focus on the broker choice with DXtrade selected, live trading off and
// reconnecting on. The expectations below build on those defaults and on each other, so the order
// of the presses matters.
TEST(ConfigEditorTyping, TogglesAndIgnoredKeys) {
  App app;
  app.mode = Mode::ConfigEditor;
  press(app, ch(U' '));
  EXPECT_TRUE(app.config_editor.ibkr);
  // This letter must do nothing. If it toggled the broker too, the Right after it would toggle a
  // second time and leave IBKR selected.
  press(app, ch(U'x'));
  press(app, key(KeyCode::Right));
  EXPECT_FALSE(app.config_editor.ibkr);
  app.config_editor.focus = ConfigEditor::AllowLive;
  press(app, key(KeyCode::Left));
  EXPECT_TRUE(app.config_editor.allow_live);
  app.config_editor.focus = ConfigEditor::AutoReconnect;
  press(app, ch(U' '));
  EXPECT_FALSE(app.config_editor.auto_reconnect);
  // In a text field the arrows and editing keys listed here neither move the focus nor reach a
  // toggle: allow_live was switched on above and must still be on after the Left.
  app.config_editor.focus = ConfigEditor::Url;
  for (auto code : {KeyCode::Up, KeyCode::Down, KeyCode::Home, KeyCode::Delete, KeyCode::F5}) press(app, key(code));
  press(app, key(KeyCode::Left));
  EXPECT_EQ(app.config_editor.focus, ConfigEditor::Url);
  EXPECT_TRUE(app.config_editor.allow_live);
  press(app, key(KeyCode::Esc));
  EXPECT_EQ(app.mode, Mode::Normal);
}

// The fixture points HOME at a temporary directory and uses a private keyring. Members are built
// in declaration order and destroyed in reverse, so home must stay ahead of home_env, which reads
// its path, and app comes last so that it lives entirely inside that environment.
class ConfigEditorSave : public ::testing::Test {
 protected:
  // The configuration is set before Esc because opening the editor copies it into the form. Tests
  // that change app.config afterwards do not change the form that is already open.
  void SetUp() override {
    app.config.broker.base_url = "https://old.example";
    app.config.hotkeys = core::default_hotkeys();
    press(app, key(KeyCode::Esc));
    ASSERT_EQ(app.mode, Mode::ConfigEditor);
  }
  std::filesystem::path config_file() const { return home.path() / ".config/vornix/config.toml"; }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  testing::PrivateKeyring keyring;
  App app;
};

// The URL, the account and the log path lose their outer blanks, while the user name and password
// are stored exactly as typed, since a blank may be part of them.
TEST_F(ConfigEditorSave, DxtradeStoresCredentialsAndWritesTrimmedValues) {
  auto& form = app.config_editor;
  form.url = "  https://dx.example \t";
  form.username = " trader ";
  form.password = "pa ss";
  form.account = " DEMO-2 ";
  form.debug_log = (home.path() / "dbg.log").string() + " ";
  form.allow_live = true;
  form.auto_reconnect = false;
  press(app, key(KeyCode::Enter));

  EXPECT_EQ(app.mode, Mode::Normal);
  EXPECT_EQ(app.status, "Config saved");
  EXPECT_EQ(app.config.broker.base_url, "https://dx.example");
  EXPECT_EQ(app.config.account.id, "DEMO-2");
  EXPECT_TRUE(app.config.account.allow_live);
  EXPECT_EQ(app.config.tui.debug_log, (home.path() / "dbg.log").string());
  EXPECT_TRUE(std::filesystem::exists(home.path() / "dbg.log")) << "the debug log opens at once";

  const auto stored = core::load_credentials();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, " trader ");
  EXPECT_EQ(stored->second, "pa ss");

  const std::string file = testing::read_file(config_file());
  EXPECT_NE(file.find("https://dx.example"), std::string::npos) << file;
  EXPECT_NE(file.find("DEMO-2"), std::string::npos) << file;
  EXPECT_EQ(file.find("trader"), std::string::npos) << "no credentials in the file";
  EXPECT_EQ(file.find("pa ss"), std::string::npos) << "no credentials in the file";
  // Loading the file again proves what was written and not merely what the running app holds;
  // auto_reconnect is checked through this copy alone.
  auto reloaded = core::load_config(config_file());
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(reloaded->broker.base_url, "https://dx.example");
  EXPECT_FALSE(reloaded->tui.auto_reconnect);
}

// The editor has no fields for the order limits: a save keeps them as loaded.
TEST_F(ConfigEditorSave, KeepsTheOrderLimits) {
  // The limits are set after the editor was opened, so they can reach the file only through
  // app.config and not through the form.
  app.config.account.max_order_quantity = 50.0;
  app.config.account.max_order_value = 1000.5;
  app.config_editor.username = "trader";
  app.config_editor.password = "secret";
  press(app, key(KeyCode::Enter));
  ASSERT_EQ(app.mode, Mode::Normal) << app.config_editor.error;
  auto reloaded = core::load_config(config_file());
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(reloaded->account.max_order_quantity, 50.0);
  EXPECT_EQ(reloaded->account.max_order_value, 1000.5);
}

// A client id that does not fit 32 signed bits is saved as none and does not refuse the save.
// 2147483647 is the largest value that fits, and 99999999999 and the empty text both give none.
TEST_F(ConfigEditorSave, IbkrClientIdRangeAndEmptyUrl) {
  struct Case {
    std::string client_id;
    std::optional<std::int32_t> saved;
  };
  const std::vector<Case> cases = {{"4002", 4002}, {"99999999999", std::nullopt}, {"", std::nullopt},
                                   {"2147483647", 2147483647}};
  for (const auto& c : cases) {
    // Each save closes the editor; Esc in Normal mode opens it again.
    if (app.mode == Mode::Normal) press(app, key(KeyCode::Esc));
    ASSERT_EQ(app.mode, Mode::ConfigEditor);
    auto& form = app.config_editor;
    form.ibkr = true;
    form.gateway = " 127.0.0.1:4002 ";
    form.client_id = c.client_id;
    // An IBKR save accepts an empty URL and stores it as empty, replacing the one the fixture set.
    form.url = "";
    press(app, key(KeyCode::Enter));
    EXPECT_EQ(app.status, "Config saved") << form.error;
    EXPECT_EQ(app.config.broker.broker_type, core::BrokerType::Ibkr);
    EXPECT_EQ(app.config.broker.gateway_address, "127.0.0.1:4002");
    // The app is shared by all rounds, so the none expected after the 4002 round also shows that
    // an unusable id replaces the earlier one.
    EXPECT_EQ(app.config.broker.client_id, c.saved) << c.client_id;
    EXPECT_EQ(app.config.broker.base_url, "");
  }
}

TEST_F(ConfigEditorSave, RequiredFieldsAndKeyringRefusal) {
  struct Case {
    bool ibkr;
    std::string url, gateway, username, password;
    std::string error;
  };
  // Each row leaves the chosen broker's own address blank and fills in the other's, so the error
  // must come from the chosen broker's field. Blanks alone count as missing.
  const std::vector<Case> cases = {
      {true, "https://x", "   ", "u", "p", "Gateway address is required"},
      {false, " \t ", "gw", "u", "p", "URL is required"},
  };
  for (const auto& c : cases) {
    auto& form = app.config_editor;
    form.ibkr = c.ibkr;
    form.url = c.url;
    form.gateway = c.gateway;
    form.username = c.username;
    form.password = c.password;
    press(app, key(KeyCode::Enter));
    EXPECT_EQ(form.error, c.error);
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
  }
  // An empty password gets past the form's own checks and is refused by the keyring. That refusal
  // must come before the configuration is touched: the old URL stays in memory and no file
  // appears.
  app.config_editor.ibkr = false;
  app.config_editor.url = "https://new.example";
  app.config_editor.username = "trader";
  app.config_editor.password = "";
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.config_editor.error.starts_with("Keyring error: ")) << app.config_editor.error;
  EXPECT_EQ(app.mode, Mode::ConfigEditor);
  EXPECT_EQ(app.config.broker.base_url, "https://old.example");
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(ConfigEditorSave, WriteFailureKeepsFormOpenWithChanges) {
  std::filesystem::create_directories(home.path() / ".config");
  // A file where the directory should be: the configuration cannot be written.
  testing::write_file(home.path() / ".config/vornix", "x");
  app.config_editor.ibkr = true;
  app.config_editor.gateway = "gw:1";
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.config_editor.error.starts_with("Save error: ")) << app.config_editor.error;
  EXPECT_EQ(app.mode, Mode::ConfigEditor);
  // Unlike a keyring refusal, a failed write comes after the new values have entered app.config,
  // so the running app already holds them although the file does not.
  EXPECT_EQ(app.config.broker.gateway_address, "gw:1");
}

// The credentials are stored after SetUp opened the editor, so they can show up only if opening it
// reads the store again. The first Esc closes the form and discards the edit; the second opens it
// afresh.
TEST_F(ConfigEditorSave, ReopeningRefillsFromConfigAndStore) {
  ASSERT_TRUE(core::save_credentials("stored-user", "stored-pass"));
  app.config_editor.url = "edited";
  press(app, key(KeyCode::Esc));
  press(app, key(KeyCode::Esc));
  EXPECT_EQ(app.config_editor.url, "https://old.example");
  EXPECT_EQ(app.config_editor.username, "stored-user");
  EXPECT_EQ(app.config_editor.password, "stored-pass");
}

// Started as main() starts: the save goes back to the file the configuration
// came from. A file given with -c is rewritten and the user's own default
// configuration is left byte for byte; without -c the default file is the
// one in use.
TEST(ConfigEditorSaveTarget, WritesTheFileTheConfigurationWasLoadedFrom) {
  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  testing::PrivateKeyring keyring;
  const std::filesystem::path default_file = home.path() / ".config/vornix/config.toml";
  const std::filesystem::path other_file = home.path() / "elsewhere/other.toml";
  const std::string default_text = "# mine\n[broker]\nbase_url = \"https://default.example\"\n";
  const std::string other_text = "[broker]\nbase_url = \"https://other.example\"\n";

  // The two rows swap the written and the untouched file, so each file is checked in both roles.
  struct Case {
    const char* name;
    std::optional<std::string> config_option;
    std::filesystem::path written;
    std::filesystem::path untouched;
  };
  const std::vector<Case> cases = {
      {"-c other.toml", other_file.string(), other_file, default_file},
      {"no -c", std::nullopt, default_file, other_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are reset to their text and to mode 0644 on each round, because the round before
    // left one of them edited and private.
    testing::write_file(default_file, default_text);
    testing::write_file(other_file, other_text);
    for (const auto& file : {default_file, other_file}) {
      std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    // This is read before start_up, so a write made while starting would be noticed as well as one
    // made by the save.
    const std::string untouched_before = testing::read_file(c.untouched);

    Cli cli;
    cli.config = c.config_option;
    auto started = start_up(cli);
    ASSERT_TRUE(started);
    // The path travels into the app together with the configuration; it is what lets a later save
    // return to the file that was loaded.
    App app(std::move(started->config), std::move(started->config_path));

    press(app, key(KeyCode::Esc));
    ASSERT_EQ(app.mode, Mode::ConfigEditor);
    app.config_editor.url = "https://edited.example";
    app.config_editor.username = "trader";
    app.config_editor.password = "secret";
    app.config_editor.account = "DEMO-7";
    press(app, key(KeyCode::Enter));
    ASSERT_EQ(app.mode, Mode::Normal) << app.config_editor.error;
    // The file beside the credentials is left private, and that is said once.
    EXPECT_EQ(app.status, "Config saved; " + c.written.string() + " is now private (mode 0600; it was 0644)");
    EXPECT_EQ(std::filesystem::status(c.written).permissions(), std::filesystem::perms(0600));
    // The second save finds the file already at 0600, so its status carries no notice about the
    // mode.
    press(app, key(KeyCode::Esc));
    press(app, key(KeyCode::Enter));
    EXPECT_EQ(app.status, "Config saved");

    auto reloaded = core::load_config(c.written);
    ASSERT_TRUE(reloaded) << reloaded.error().display();
    EXPECT_EQ(reloaded->broker.base_url, "https://edited.example");
    EXPECT_EQ(reloaded->account.id, "DEMO-7");
    EXPECT_EQ(testing::read_file(c.untouched), untouched_before) << "the other file is not written";
    EXPECT_EQ(std::filesystem::status(c.untouched).permissions(), std::filesystem::perms(0644));
  }
}

}  // namespace
}  // namespace vornix::tui
