#pragma once
// What every end-to-end fault run checks once its fault has been met: the
// terminal still answers a key, and without the fault a new connect shows
// the account again. `Run` is a fault test's run: its tmux pane, its last
// screen, sees() (waits for texts, failing the test without them) and
// connects() (presses "c" and waits for the account).

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vornix::tui::testing::e2e {

template <class Run>
void responds_then_connects_again(Run& run, const std::function<void(Run&)>& remove_fault) {
  // Responsive: a key still changes the screen.
  run.tmux.press("Escape");
  ASSERT_TRUE(run.sees({" Configuration "}));
  run.tmux.press("Escape");
  ASSERT_TRUE(run.sees({}, {" Configuration "}));

  // Without the fault, a new connect shows the account again ("d" first
  // when a session is still held).
  remove_fault(run);
  run.screen = run.tmux.screen();
  if (run.screen.find("DISCONNECTED") == std::string::npos) {
    run.tmux.keys("d");
    ASSERT_TRUE(run.sees({"DISCONNECTED", "Disconnected"}));
  }
  ASSERT_TRUE(run.connects());

  run.tmux.keys("q");
  ASSERT_TRUE(run.sees({"vornix-exit=0"}));
}

}  // namespace vornix::tui::testing::e2e
