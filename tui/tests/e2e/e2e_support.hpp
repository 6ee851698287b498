#pragma once
// Running the real vornix-tui in a real terminal: a tmux server of the test's
// own, a pane that starts the program with the credentials in a private
// keyring and HOME in a scratch directory, and polling waits on the pane and
// on anything else the test watches.
//
// The credentials live in a keyring that the pane's shell creates (a tmux
// server does not see the keyrings of the session that started it) and hands
// to the program through VORNIX_KEYRING.

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.hpp"

namespace vornix::tui::testing::e2e {

using namespace std::chrono_literals;

// Generous: the test build runs with sanitizers on a shared, slow machine.
inline constexpr std::chrono::seconds kPatience{90};

inline std::string shell_quote(const std::string& text) {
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

// Polls until `done` holds or the time runs out; returns whether it held.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// One tmux server of its own (its own socket), killed at the end. Its one
// session, "e2e", holds the pane the program runs in.
class Tmux {
 public:
  Tmux() : socket_("vornix-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(next_number())) {}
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
  // Types text as it is.
  void keys(const std::string& text) const { run({"send-keys", "-t", "e2e", "-l", text}); }
  // Presses one key named the tmux way: Enter, Escape, Tab, Up, Down, BSpace, M-1, ...
  void press(const std::string& key_name) const { run({"send-keys", "-t", "e2e", key_name}); }
  std::string pane_flag(const std::string& name) const {
    return run({"display-message", "-p", "-t", "e2e", "#{" + name + "}"});
  }

  // Polls the pane until every text is on it (and none of `absent`), or the
  // overall deadline passes; returns the last screen either way.
  bool wait_for(const std::vector<std::string>& present, const std::vector<std::string>& absent,
                std::string& last) const {
    return eventually([&] {
      last = screen();
      bool ok = true;
      for (const auto& text : present) ok = ok && last.find(text) != std::string::npos;
      for (const auto& text : absent) ok = ok && last.find(text) == std::string::npos;
      return ok;
    });
  }

 private:
  static int next_number() {
    static std::atomic<int> counter{0};
    return ++counter;
  }

  std::string socket_;
};

// Presses a trading key for an order just like one sent a moment ago, the
// way a trader sends it twice: as a new press, not the key held down (after
// the default hotkey_repeat_ms, 300 ms, since the last), and once more when
// the program asks ("Same order sent … — press again to send it twice"),
// which it does when the first went out less than duplicate_window_ms (1 s)
// before. Returns whether `sent` came to hold.
inline bool send_same_order_again(const Tmux& tmux, const std::string& keys, const std::function<bool()>& sent) {
  bool asked = false;
  std::this_thread::sleep_for(400ms);
  tmux.keys(keys);
  if (!eventually([&] {
        asked = tmux.screen().find("Same order sent") != std::string::npos;
        return asked || sent();
      })) {
    return false;
  }
  if (!asked) return true;
  std::this_thread::sleep_for(400ms);
  tmux.keys(keys);
  return eventually(sent);
}

inline bool tmux_installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Atmosphere framing: the length of the message, a bar, the message.
inline std::string frame(const std::string& envelope) { return std::to_string(envelope.size()) + "|" + envelope; }

// The limits the end-to-end runs shorten unless a run says otherwise: a
// DXtrade connect against the in-tree platform, which pushes its greeting
// at once and then stays quiet, would otherwise wait out a 15 s handshake
// read after the 3 s extension window.
inline const std::string kQuickLimits =
    "dxtrade.handshake_read=200ms,dxtrade.extension_window=1s,dxtrade.switch_pause=200ms";

// Where the pane writes `stty -a` once the program has ended.
inline std::filesystem::path stty_after(const std::filesystem::path& home) { return home / "stty-after.txt"; }

// Where the pane writes the process id of the program it starts.
inline std::filesystem::path tui_pid_file(const std::filesystem::path& home) { return home / "tui.pid"; }

// Starts vornix-tui in a new 120×40 tmux session "e2e" with HOME = home and
// the two credentials in a fresh keyring of the pane's own. The program's
// process id goes to tui_pid_file(home) (a shell writes its own and then
// becomes the program). After the program ends the pane records the
// terminal's modes (stty_after(home)), prints "vornix-exit={status}" and
// stays open. The program runs with `limits` as VORNIX_TEST_LIMITS.
inline void start_tui_in_pane(const Tmux& tmux, const std::filesystem::path& home, const std::string& username,
                              const std::string& password, const std::string& limits = kQuickLimits) {
  // A pane's shell has no session keyring of its own (@s falls back to the
  // user's shared one, which it cannot write through), so it joins a fresh
  // anonymous one first; it ends with the pane.
  const std::string script =
      "if [ -z \"$VORNIX_E2E_SESSION\" ]; then VORNIX_E2E_SESSION=1 exec keyctl session - sh \"$0\"; fi\n"
      "r=$(keyctl newring vornix-e2e @s) || exit 1\n"
      "keyctl add user vornix:username " + shell_quote(username) + " \"$r\" >/dev/null\n"
      "keyctl add user vornix:password " + shell_quote(password) + " \"$r\" >/dev/null\n"
      "HOME=" + shell_quote(home.string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 VORNIX_KEYRING=\"$r\" " +
      "VORNIX_TEST_LIMITS=" + shell_quote(limits) + " " +
      "sh -c 'echo $$ > \"$0\"; exec \"$1\"' " + shell_quote(tui_pid_file(home).string()) + " " +
      shell_quote(VORNIX_TUI_BINARY) + "\n"
      "status=$?\n"
      "stty -a > " + shell_quote(stty_after(home).string()) + "\n"
      "keyctl unlink \"$r\" @s >/dev/null\n"
      "echo \"vornix-exit=$status\"\n"
      "exec sleep 600\n";
  write_file(home / "run.sh", script);
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "120", "-y", "40", "sh " + (home / "run.sh").string()});
}

}  // namespace vornix::tui::testing::e2e
