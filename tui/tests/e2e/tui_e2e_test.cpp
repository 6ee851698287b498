// The real vornix-tui in a real terminal (a tmux pane) against the fake
// DXtrade platform on 127.0.0.1: start disconnected, "c" connects and shows
// the account, its metrics and positions, "d" disconnects, "q" gives the
// terminal back and ends with status 0.
//
// The credentials live in a private keyring that the pane's shell creates
// (a tmux server does not see the keyrings of the session that started it)
// and hands to the program through VORNIX_KEYRING.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// One tmux server of its own (its own socket), killed at the end.
class Tmux {
 public:
  Tmux() : socket_("vornix-e2e-" + std::to_string(::getpid())) {}
  ~Tmux() { run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs a tmux command; returns its standard output.
  std::string run(const std::vector<std::string>& args) const {
    std::string command = "tmux -L " + shell_quote(socket_) + " -f /dev/null";
    for (const auto& arg : args) command += " " + shell_quote(arg);
    command += " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      std::array<char, 4096> chunk{};
      while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
      ::pclose(pipe);
    }
    return out;
  }

  std::string screen() const { return run({"capture-pane", "-p", "-t", "e2e"}); }
  void keys(const std::string& key) const { run({"send-keys", "-t", "e2e", "-l", key}); }
  std::string pane_flag(const std::string& name) const {
    return run({"display-message", "-p", "-t", "e2e", "#{" + name + "}"});
  }

  // Polls the pane until every text is on it (and none of `absent`), or the
  // overall deadline passes; returns the last screen either way.
  bool wait_for(const std::vector<std::string>& present, const std::vector<std::string>& absent,
                std::string& last) const {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
      last = screen();
      bool ok = true;
      for (const auto& text : present) ok = ok && last.find(text) != std::string::npos;
      for (const auto& text : absent) ok = ok && last.find(text) == std::string::npos;
      if (ok) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  std::string socket_;
};

bool tmux_installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Atmosphere framing: the length of the message, a bar, the message.
std::string frame(const std::string& envelope) { return std::to_string(envelope.size()) + "|" + envelope; }

TEST(TuiEndToEnd, ConnectsShowsTheAccountDisconnectsAndGivesTheTerminalBack) {
  if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";

  testing::TempDir home;
  vornix::testing::FakeDxtradeOptions options;
  options.username = "e2e-trader";
  options.password = "e2e-pass";
  vornix::testing::FakeDxtrade platform(options);
  platform.set_push_greeting({
      "36|0f8b6c1e-7a4d-4e2b-9c3f-5d6a7b8c9d0e|",
      frame(R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"E2E-1","accountCode":"E2E-1","paperMoney":true},)"
            R"("availableAccounts":[{"id":"E2E-1","accountCode":"E2E-1","paperMoney":true}]}})"),
      frame(R"({"type":"ACCOUNT_METRICS","accountId":"E2E-1","body":{"allMetrics":{"equity":25000.5,)"
            R"("stockBuyingPower":98765.25,"openPl":12.75,"dayClosedPl":-3.5,"initialMargin":1500}}})"),
      frame(R"({"type":"POSITIONS","accountId":"E2E-1","body":[{"uid":"p1","accountId":"E2E-1",)"
            R"("quantity":10,"symbol":"ZZTOP"}]})"),
  });
  platform.route_authenticated("POST", "/api/accounts/switch",
                               [](const vornix::testing::Request&) { return vornix::testing::Response::json("{}"); });

  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + platform.base_url() +
                          "\"\n\n[tui]\nrefresh_ms = 100\n");
  const auto stty_file = home.path() / "stty-after.txt";
  // A pane's shell has no session keyring of its own (@s falls back to the
  // user's shared one, which it cannot write through), so it joins a fresh
  // anonymous one first; it ends with the pane.
  const std::string script =
      "if [ -z \"$VORNIX_E2E_SESSION\" ]; then VORNIX_E2E_SESSION=1 exec keyctl session - sh \"$0\"; fi\n"
      "r=$(keyctl newring vornix-e2e @s) || exit 1\n"
      "keyctl add user vornix:username " + shell_quote(options.username) + " \"$r\" >/dev/null\n"
      "keyctl add user vornix:password " + shell_quote(options.password) + " \"$r\" >/dev/null\n"
      "HOME=" + shell_quote(home.path().string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 VORNIX_KEYRING=\"$r\" " +
      shell_quote(VORNIX_TUI_BINARY) + "\n"
      "status=$?\n"
      "stty -a > " + shell_quote(stty_file.string()) + "\n"
      "keyctl unlink \"$r\" @s >/dev/null\n"
      "echo \"vornix-exit=$status\"\n"
      "exec sleep 600\n";
  testing::write_file(home.path() / "run.sh", script);

  Tmux tmux;
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "120", "-y", "40", "sh " + (home.path() / "run.sh").string()});

  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "1\n") << "the screen is drawn on the alternate screen";

  tmux.keys("c");
  // capture-pane drops trailing blanks, so the badge shows as " CONNECTED".
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "E2E-1", "PAPER", "25000.50", "98765.25", "12.75", "-3.50", "ZZTOP"},
                            {"DISCONNECTED"}, screen))
      << screen;

  tmux.keys("d");
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "Disconnected"}, {"ZZTOP"}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "0\n") << "the main screen is back";
  EXPECT_EQ(tmux.pane_flag("cursor_flag"), "1\n") << "the cursor is visible again";
  const std::string modes = testing::read_file(stty_file);
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
}

}  // namespace
}  // namespace vornix::tui
