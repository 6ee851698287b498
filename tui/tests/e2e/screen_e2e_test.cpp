// The screen in a real terminal: tmux's copy of the pane, after bursts of
// quote frames drawn by the real backend (vornix_screen_burst), must read
// row for row as the frame the program last drew, at 80 x 24 and, after a
// resize, at 200 x 60.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::Tmux;

std::filesystem::path burst_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vornix_screen_burst";
}

// The lines of `text` without their trailing blanks (capture-pane drops
// them), and without the empty line after the last newline.
std::vector<std::string> trimmed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

TEST(ScreenEndToEnd, TheTerminalShowsTheLastFrameAfterBurstsOfQuotes) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir dir;
  Tmux tmux;
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "80", "-y", "24",
            "LANG=C.UTF-8 LC_ALL=C.UTF-8 " + testing::e2e::shell_quote(burst_program().string()) + " " +
                testing::e2e::shell_quote(dir.path().string()) + "; sleep 600"});

  // The frame file appears once the frame is drawn; tmux then still has to
  // take the bytes in, so the pane is compared until it reads the same.
  const auto shows_frame = [&](int number, std::string& last_pane, std::string& frame) {
    const auto path = dir.path() / ("frame-" + std::to_string(number) + ".txt");
    return testing::e2e::eventually([&] {
      if (!std::filesystem::exists(path)) return false;
      frame = testing::read_file(path);
      last_pane = tmux.screen();
      return trimmed_lines(last_pane) == trimmed_lines(frame);
    });
  };
  std::string pane;
  std::string frame;
  ASSERT_TRUE(shows_frame(1, pane, frame)) << "pane:\n" << pane << "\nframe:\n" << frame;

  tmux.keys("b");
  ASSERT_TRUE(shows_frame(2, pane, frame)) << "pane:\n" << pane << "\nframe:\n" << frame;
  EXPECT_NE(frame.find("已成交"), std::string::npos) << "the frames changed more than the quotes";

  tmux.run({"resize-window", "-t", "e2e", "-x", "200", "-y", "60"});
  tmux.keys("b");
  ASSERT_TRUE(shows_frame(3, pane, frame)) << "pane:\n" << pane << "\nframe:\n" << frame;
  ASSERT_EQ(trimmed_lines(frame).size(), 60u);
  EXPECT_EQ(trimmed_lines(frame)[0].find(" dxTrade "), 0u) << "the frame is the whole screen";

  tmux.keys("q");
  EXPECT_TRUE(testing::e2e::eventually([&] { return tmux.pane_flag("alternate_on") == "0\n"; }));
}

}  // namespace
}  // namespace vornix::tui
