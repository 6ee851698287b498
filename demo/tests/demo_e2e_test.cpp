// The demo as a newcomer meets it: `scripts/run` with no arguments and no
// configuration, in a real terminal (a tmux pane). The terminal connects by
// itself to the demo broker and shows the paper account, its positions
// valued at the quotes, the watchlist of the demo's six stocks and the
// working order; the quotes move; Shift+1 on a position buys one more, which
// rings and says so;
// the editor saves to the demo's own file; "q" ends the terminal and takes
// the demo broker and its files with it.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace vornix::demo {
namespace {

namespace e2e = vornix::tui::testing::e2e;
using e2e::Tmux;

// The parent of a process, from /proc; absent when it is gone.
std::optional<long> parent_of(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// The processes of a program started (at any depth) from the pane's process.
std::vector<long> processes_under(long ancestor, const std::string& program) {
  std::vector<long> found;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(program);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (error || exe != wanted) continue;
    const long pid = std::stol(name);
    for (auto up = parent_of(pid); up && *up > 1; up = parent_of(*up)) {
      if (*up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::vector<long> demo_processes_under(long ancestor) { return processes_under(ancestor, VORNIX_DEMO_BINARY); }

// The arguments a process was started with.
std::vector<std::string> arguments_of(long pid) {
  const std::string text = tui::testing::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    out.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The quantity in the positions table's row of a symbol.
std::optional<double> held(const std::string& screen, const std::string& symbol) {
  const std::regex row("│" + symbol + R"( +(-?[0-9]+\.[0-9]) )");
  std::smatch match;
  if (!std::regex_search(screen, match, row)) return std::nullopt;
  return std::stod(match[1]);
}

// The symbol bar's line for the active symbol ("AAPL  Bid … Ask … Last …").
std::string quote_line(const std::string& screen, const std::string& symbol) {
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(symbol + "  Bid ") != std::string::npos) return line.substr(0, line.find("│"));
  }
  return {};
}

// The symbol whose quote the symbol bar shows; empty when none is active.
std::string active_symbol(const std::string& screen) {
  static const std::regex bar(R"((?:^|\n)  ([A-Z/]+)  Bid )");
  std::smatch match;
  return std::regex_search(screen, match, bar) ? match[1].str() : std::string();
}

// Where the pane writes the process id of scripts/run.
std::filesystem::path run_pid_file(const std::filesystem::path& home) { return home / "run.pid"; }

// Starts `scripts/run` (with the binaries already built) in a new 120×40
// tmux session "e2e", HOME = home and no configuration there, so the demo
// starts. The script's process id goes to run_pid_file(home); after it ends
// the pane records the terminal's modes (e2e::stty_after(home)), prints
// "run-exit={status}" and stays open.
void start_demo_in_pane(const Tmux& tmux, const std::filesystem::path& home) {
  // Slow steps make a race between the quote on screen and the order rare;
  // the random walk brings the price back should it happen.
  const std::string script =
      "HOME=" + e2e::shell_quote(home.string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
      "VORNIX_TUI_BINARY=" + e2e::shell_quote(VORNIX_TUI_BINARY) + " VORNIX_DEMO_BINARY=" +
      e2e::shell_quote(VORNIX_DEMO_BINARY) + " VORNIX_DEMO_OPTIONS='--seed 7 --step-ms 700' " +
      "sh -c 'echo $$ > \"$0\"; exec \"$1\"' " + e2e::shell_quote(run_pid_file(home).string()) + " " +
      e2e::shell_quote(VORNIX_RUN_SCRIPT) + "\n" + "status=$?\n" + "stty -a > " +
      e2e::shell_quote(e2e::stty_after(home).string()) + "\n" + "echo \"run-exit=$status\"\n" +
      "exec sleep 600\n";
  tui::testing::write_file(home / "demo.sh", script);
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "120", "-y", "40", "sh " + (home / "demo.sh").string()});
}

// Makes the symbol the active one by moving down the positions: each press
// is waited for (the active symbol changes) before the next, so that no
// press lands after the last look. Returns whether it became active.
bool make_active(const Tmux& tmux, std::string& screen, const std::string& symbol) {
  for (int press = 0; press < 4 && active_symbol(screen) != symbol; ++press) {
    const std::string before_press = active_symbol(screen);
    tmux.keys("j");
    if (!e2e::eventually([&] {
          screen = tmux.screen();
          return !active_symbol(screen).empty() && active_symbol(screen) != before_press;
        })) {
      return false;
    }
  }
  return active_symbol(screen) == symbol;
}

bool demo_tools_missing(std::string& why) {
  if (!e2e::tmux_installed()) {
    why = "tmux is not installed; the end-to-end run needs a terminal";
  } else if (std::system("command -v keyctl >/dev/null 2>&1") != 0) {
    why = "keyctl is not installed";
  }
  return !why.empty();
}

TEST(DemoEndToEnd, RunStartsTheDemoConnectedAndTradingAndQuitTakesTheBrokerAlong) {
  if (std::string why; demo_tools_missing(why)) GTEST_SKIP() << why;

  // An empty HOME: no configuration at the default path, so the demo starts.
  tui::testing::TempDir home;
  Tmux tmux;
  start_demo_in_pane(tmux, home.path());
  const long pane = std::stol(tmux.pane_flag("pane_pid"));

  std::string screen;
  // Every position with its Last, Value and P&L, and the watchlist of the
  // demo's six stocks.
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO", "DEMO-1", "PAPER", "AAPL", "MSFT", "NVDA", "WORKING",
                             " Positions (2) · P&L ", "Last", "Value", " Watchlist (6) ", "AMZN", "TSLA", "GOOGL"},
                            {"DISCONNECTED"}, screen))
      << screen;
  const auto demos = demo_processes_under(pane);
  ASSERT_EQ(demos.size(), 1u) << "one demo broker runs";
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/share/vornix/orders.db"))
      << "the journal is the demo's own, not in the user's HOME";

  ASSERT_TRUE(make_active(tmux, screen, "AAPL")) << screen;
  const std::string first_quote = quote_line(screen, "AAPL");
  ASSERT_FALSE(first_quote.empty()) << screen;
  ASSERT_TRUE(e2e::eventually([&] {
    screen = tmux.screen();
    const std::string now = quote_line(screen, "AAPL");
    return !now.empty() && now != first_quote;
  })) << "the quote never moved from " << first_quote << "\n" << screen;

  const auto before = held(screen, "AAPL");
  ASSERT_TRUE(before) << screen;
  tmux.keys("!");
  ASSERT_TRUE(e2e::eventually([&] {
    screen = tmux.screen();
    return held(screen, "AAPL") == *before + 1;
  })) << "Shift+1 did not buy one AAPL\n" << screen;
  EXPECT_NE(screen.find("FILLED"), std::string::npos) << screen;
  ASSERT_TRUE(tmux.wait_for({"Filled BUY 1 AAPL @ "}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("window_bell_flag"), "1\n") << "the fill rang the bell";

  // The editor saves to the demo's own configuration file, the one loaded.
  const auto tuis = processes_under(pane, VORNIX_TUI_BINARY);
  ASSERT_EQ(tuis.size(), 1u);
  const auto arguments = arguments_of(tuis[0]);
  const auto config_flag = std::ranges::find(arguments, "-c");
  ASSERT_TRUE(config_flag != arguments.end() && config_flag + 1 != arguments.end()) << screen;
  const std::filesystem::path demo_config = *(config_flag + 1);
  EXPECT_NE(tui::testing::read_file(demo_config).find("# The demo's own configuration"), std::string::npos);
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({"Enter:save"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Config saved"}, {}, screen)) << screen;
  const std::string saved = tui::testing::read_file(demo_config);
  EXPECT_EQ(saved.find("# The demo's own configuration"), std::string::npos) << "rewritten whole:\n" << saved;
  EXPECT_NE(saved.find("127.0.0.1"), std::string::npos) << saved;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"run-exit=0"}, {}, screen)) << screen;
  EXPECT_FALSE(std::filesystem::exists(demo_config.parent_path())) << "the demo's scratch files are removed";
  EXPECT_TRUE(e2e::eventually([&] { return demo_processes_under(pane).empty() && ::kill(demos[0], 0) != 0; }))
      << "vornix-demo " << demos[0] << " outlived the terminal";
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/vornix/config.toml"))
      << "the demo wrote no configuration into the user's HOME";
}

// The order form sends the price typed, exactly: b, 1, Tab to the price
// the form filled in from the quote, Backspace held down (the repeats of a
// held key, as the terminal sends them), 190. The emptied price is never
// filled again under the cursor, so the demo broker books a buy limit at
// 190.00, not 19190.
TEST(DemoEndToEnd, AnEmptiedPriceStaysEmptyAndTheOrderGoesAtThePriceTyped) {
  if (std::string why; demo_tools_missing(why)) GTEST_SKIP() << why;
  tui::testing::TempDir home;
  Tmux tmux;
  start_demo_in_pane(tmux, home.path());
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", "AAPL", "WORKING"}, {"DISCONNECTED"}, screen)) << screen;
  ASSERT_TRUE(make_active(tmux, screen, "AAPL")) << screen;
  ASSERT_TRUE(tmux.wait_for({"  AAPL  Bid "}, {}, screen)) << screen;

  tmux.keys("b");
  ASSERT_TRUE(tmux.wait_for({"┌ Buy AAPL ", "Symbol AAPL", "[BUY] sell"}, {}, screen)) << screen;
  tmux.keys("1");
  tmux.press("Tab");
  ASSERT_TRUE(tmux.wait_for({"Qty 1 "}, {"Price ▌"}, screen)) << screen;
  ASSERT_TRUE(std::regex_search(screen, std::regex(R"(Price [0-9]+\.[0-9]{2}▌)"))) << "the price filled in\n" << screen;
  tmux.run({"send-keys", "-t", "e2e", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  ASSERT_TRUE(tmux.wait_for({"Price ▌"}, {}, screen)) << screen;
  tmux.keys("190");
  ASSERT_TRUE(tmux.wait_for({"Price 190▌", "BUY 1 AAPL LIMIT 190.00 DAY  ≈ 190.00"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Sent: "}, {}, screen)) << screen;
  tmux.press("Escape");
  // The broker's own record of the order it was sent: a buy of 1 AAPL at a
  // limit of 190.00 (resting, or filled should the market come down to it).
  ASSERT_TRUE(e2e::eventually([&] {
    screen = tmux.screen();
    return std::regex_search(screen, std::regex(R"(│AAPL +BUY +LIMIT +1\.0 +190\.00 )"));
  })) << screen;
  EXPECT_EQ(screen.find("19190"), std::string::npos) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"run-exit=0"}, {}, screen)) << screen;
}

// Flatten in the demo: with two working orders and three positions (the
// demo's NVDA order and AAPL, MSFT, a TSLA bought at market and an AMZN buy
// resting far below the market), Shift+F asks, Shift+F again cancels both
// orders and then closes the three positions; no order is left working and
// no position open, and the message log holds each step.
TEST(DemoEndToEnd, FlattenCancelsEveryOrderAndClosesEveryPosition) {
  if (std::string why; demo_tools_missing(why)) GTEST_SKIP() << why;
  tui::testing::TempDir home;
  Tmux tmux;
  start_demo_in_pane(tmux, home.path());
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", "AAPL", "MSFT", "NVDA", "WORKING"}, {"DISCONNECTED"}, screen))
      << screen;
  ASSERT_TRUE(make_active(tmux, screen, "AAPL")) << screen;
  // The order form, with a symbol of its own: Shift+Tab to the symbol the
  // form filled in, the new one typed over it.
  const auto order = [&](const std::string& symbol, bool market, const std::string& price) {
    tmux.keys("b");
    ASSERT_TRUE(tmux.wait_for({"┌ Buy AAPL "}, {}, screen)) << screen;
    tmux.press("BTab");
    tmux.keys(symbol);
    ASSERT_TRUE(tmux.wait_for({"┌ Buy " + symbol + " "}, {}, screen)) << screen;
    tmux.press("Tab");
    tmux.keys("1");
    tmux.press("Tab");
    ASSERT_TRUE(tmux.wait_for({"Qty 1 "}, {}, screen)) << screen;
    if (market) {
      tmux.press("Tab");
      tmux.press("Tab");
      tmux.keys(" ");
      ASSERT_TRUE(tmux.wait_for({"BUY 1 " + symbol + " MARKET DAY"}, {}, screen)) << screen;
    } else {
      tmux.press("BSpace");
      tmux.keys(price);
      ASSERT_TRUE(tmux.wait_for({"BUY 1 " + symbol + " LIMIT " + price + ".00 DAY"}, {}, screen)) << screen;
    }
    tmux.press("Enter");
    ASSERT_TRUE(tmux.wait_for({"Sent: "}, {}, screen)) << screen;
    tmux.press("Escape");
    ASSERT_TRUE(tmux.wait_for({}, {"┌ Buy "}, screen)) << screen;
  };
  order("TSLA", true, "");
  ASSERT_FALSE(HasFatalFailure());
  order("AMZN", false, "100");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(e2e::eventually([&] {
    screen = tmux.screen();
    return held(screen, "TSLA") == 1.0 && held(screen, "AAPL") && held(screen, "MSFT") &&
           std::regex_search(screen, std::regex(R"(│AMZN +BUY +LIMIT +1\.0 +100\.00 [^│\n]*WORKING)"));
  })) << screen;

  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a new press, not a held key
  tmux.keys("F");
  ASSERT_TRUE(tmux.wait_for({"Flatten DEMO-1: close 3 positions (≈ ", ") and cancel 2 orders? Shift+F again"}, {},
                            screen))
      << screen;
  // The demo's prices move every 700 ms: when the book's value moved
  // between the two presses, the program asks again with the new value
  // (what the trader confirms is what the screen showed), and the trader
  // presses again.
  const auto prompt_of = [](const std::string& text) {
    const std::size_t at = text.find("Flatten DEMO-1: close 3 positions");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  std::string asked = prompt_of(screen);
  bool flattened = false;
  for (int press = 0; press < 3 && !flattened; ++press) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tmux.keys("F");
    ASSERT_TRUE(e2e::eventually([&] {
      screen = tmux.screen();
      flattened = screen.find("Flattened DEMO-1: 2 orders cancelled, 3 positions closed") != std::string::npos;
      const std::string again = prompt_of(screen);
      if (flattened || again.empty() || again == asked) return flattened;
      asked = again;
      return true;
    })) << screen;
  }
  ASSERT_TRUE(flattened) << screen;
  EXPECT_EQ(screen.find("WORKING"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Positions (0)"), std::string::npos) << screen;

  tmux.keys("m");
  ASSERT_TRUE(tmux.wait_for({"Flatten DEMO-1 by Shift+F at ", ": 2 cancels, 3 closes", "Closed AAPL", "Closed MSFT",
                             "Closed TSLA", "Flattened DEMO-1"},
                            {}, screen))
      << screen;
  for (const std::string step : {"Cancelling ", "Cancelled ", "Flatten DEMO-1: closing 3 positions…"}) {
    EXPECT_NE(screen.find(step), std::string::npos) << step << "\n" << screen;
  }
  // A key within the escape delay after Esc would read as Alt+key.
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({}, {" Messages ("}, screen)) << screen;
  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"run-exit=0"}, {}, screen)) << screen;
}

// A signal to scripts/run ends the terminal as "q" does, and the demo with
// it, at once; vornix-tui killed outright still ends the script, which puts
// the terminal back itself. Either way the broker and the scratch folder go.
TEST(DemoEndToEnd, ASignalToRunOrAKilledTerminalEndsTheDemoAndGivesTheTerminalBack) {
  if (std::string why; demo_tools_missing(why)) GTEST_SKIP() << why;

  const struct {
    const char* name;
    int signal;
    bool to_the_terminal;  // else to the script
  } cases[] = {
      {"SIGTERM to scripts/run", SIGTERM, false},
      {"SIGHUP to scripts/run", SIGHUP, false},
      {"SIGKILL to vornix-tui", SIGKILL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui::testing::TempDir home;
    Tmux tmux;
    start_demo_in_pane(tmux, home.path());
    const long pane = std::stol(tmux.pane_flag("pane_pid"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", "NVDA", "WORKING"}, {"DISCONNECTED"}, screen)) << screen;
    ASSERT_EQ(tmux.pane_flag("alternate_on"), "1\n");
    const auto tuis = processes_under(pane, VORNIX_TUI_BINARY);
    const auto demos = demo_processes_under(pane);
    ASSERT_EQ(tuis.size(), 1u);
    ASSERT_EQ(demos.size(), 1u);
    const auto arguments = arguments_of(tuis[0]);
    const auto config_flag = std::ranges::find(arguments, "-c");
    ASSERT_TRUE(config_flag != arguments.end() && config_flag + 1 != arguments.end());
    // scratch/home/.config/vornix/config.toml
    const std::filesystem::path scratch =
        std::filesystem::path(*(config_flag + 1)).parent_path().parent_path().parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(scratch / "demo.out")) << scratch;
    const pid_t run = static_cast<pid_t>(std::stol(tui::testing::read_file(run_pid_file(home.path()))));
    const auto tui = static_cast<pid_t>(tuis[0]);

    ASSERT_EQ(::kill(c.to_the_terminal ? tui : run, c.signal), 0);
    ASSERT_TRUE(tmux.wait_for({"run-exit="}, {}, screen)) << screen << "\n(scripts/run did not end)";
    EXPECT_NE(screen.find("run-exit=" + std::to_string(128 + c.signal)), std::string::npos) << screen;
    EXPECT_TRUE(e2e::eventually([&] { return ::kill(tui, 0) != 0; })) << "vornix-tui " << tui << " outlived the script";
    EXPECT_TRUE(e2e::eventually([&] { return demo_processes_under(pane).empty() && ::kill(demos[0], 0) != 0; }))
        << "vornix-demo " << demos[0] << " outlived the script";
    EXPECT_FALSE(std::filesystem::exists(scratch)) << "the scratch folder " << scratch << " is removed";

    EXPECT_EQ(tmux.pane_flag("alternate_on"), "0\n") << "the main screen is back";
    EXPECT_EQ(tmux.pane_flag("cursor_flag"), "1\n") << "the cursor is visible again";
    const std::string modes = tui::testing::read_file(e2e::stty_after(home.path()));
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  }
}

}  // namespace
}  // namespace vornix::demo
