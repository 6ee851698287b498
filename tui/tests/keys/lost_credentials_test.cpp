// Credentials that the key store no longer has (kernel keys do not survive a
// reboot): the failed connect says what to do, and doing it in the
// configuration editor connects. Real connects against the in-tree DXtrade
// platform, the credentials in a private keyring.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keys_support.hpp"
#include "session/session.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::key;
using testing::press;
using testing::type;

// A "user" key in a keyring, by the kernel's own call (this program does
// not link libkeyutils).
std::int32_t add_user_key(const char* description, const std::string& value, std::int32_t keyring) {
  return static_cast<std::int32_t>(::syscall(SYS_add_key, "user", description, value.data(), value.size(), keyring));
}

const std::string kWhatToDo = " — press Esc and enter the username and password again";

class LostCredentials : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Config config;
    config.broker.base_url = fake.base_url();
    app = App(config);
  }

  // Presses c and waits (bounded) for the connect's outcome.
  void connect() {
    press(app, testing::ch(U'c'));
    for (int i = 0; i < 3000 && app.connecting; ++i) {
      check_connect(app);
      if (app.connecting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app.connecting) << app.status;
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  // The platform greets at once and then stays quiet: a short handshake read.
  testing::ScopedEnv limits{"VORNIX_TEST_LIMITS",
                            "dxtrade.handshake_read=100ms,dxtrade.initial_window=500ms,"
                            "dxtrade.extension_window=200ms,dxtrade.switch_pause=0ms"};
  testing::PrivateKeyring keyring;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake};
  App app;
};

TEST_F(LostCredentials, TheFailedConnectSaysWhatToDoOnlyWhenThatMendsIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> stored;
    std::string status;
  };
  const std::string load = "Connection failed: config error: Failed to load ";
  const std::vector<Case> cases = {
      {"nothing stored", {}, load + "username from keyring: No matching entry found in secure storage" + kWhatToDo},
      {"the password gone", {{"vornix:username", "trader"}},
       load + "password from keyring: No matching entry found in secure storage" + kWhatToDo},
      {"a value that is not text", {{"vornix:username", "caf\xE9"}, {"vornix:password", "x"}},
       load + "username from keyring: Data is not UTF-8 encoded" + kWhatToDo},
  };
  const std::int32_t ring = keyring.serial();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ::syscall(SYS_keyctl, KEYCTL_CLEAR, ring);
    for (const auto& [description, value] : test.stored) ASSERT_GT(add_user_key(description, value, ring), 0);
    connect();
    EXPECT_EQ(app.status, test.status);
  }

  // A store that cannot be reached is not mended by typing: no advice.
  const std::int32_t not_a_keyring = add_user_key("vornix-test-plain", "x", ring);
  ASSERT_GT(not_a_keyring, 0);
  core::ScopedCredentialKeyring unusable(not_a_keyring);
  connect();
  EXPECT_TRUE(app.status.starts_with(load + "username from keyring: Couldn't access platform secure storage: "))
      << app.status;
  EXPECT_EQ(app.status.find(kWhatToDo), std::string::npos) << app.status;
}

TEST_F(LostCredentials, EnteringThemAgainInTheEditorConnects) {
  connect();
  ASSERT_TRUE(app.status.text().ends_with(kWhatToDo)) << app.status;

  press(app, key(KeyCode::Esc));
  ASSERT_EQ(app.mode, Mode::ConfigEditor);
  EXPECT_EQ(app.config_editor.username, "");
  EXPECT_EQ(app.config_editor.password, "");
  press(app, key(KeyCode::Tab));  // URL
  press(app, key(KeyCode::Tab));  // username
  type(app, fake.options().username);
  press(app, key(KeyCode::Tab));  // password
  type(app, fake.options().password);
  press(app, key(KeyCode::Enter));
  ASSERT_EQ(app.mode, Mode::Normal) << app.config_editor.error;
  EXPECT_EQ(app.status, "Config saved");

  connect();
  EXPECT_TRUE(app.connected()) << app.status;
}

}  // namespace
}  // namespace vornix::tui
