/*
 * Maps Normal-mode letters to connection actions on App; the return value only tells the caller
 * whether to quit, so refused connects and disconnects also give false.
 */
#include "normal_key.hpp"

#include <string>

#include "session.hpp"

namespace vornix::tui {

bool normal_key(App& app, const term::KeyEvent& key) {
  if (key.code != term::KeyCode::Char) return false;
  switch (key.ch) {
    case U'c':
      if (app.connected() || app.connecting) {
        app.status = "Already connected — press d to disconnect";
        return false;
      }
      // Set before start_connect, so that a second c is refused while this attempt is under way.
      app.connecting = true;
      app.status = "Connecting to " + std::string(core::display_name(app.config.broker.broker_type)) + "…";
      start_connect(app);
      return false;
    case U'd':
      if (app.connected() || app.connecting) {
        do_disconnect(app);
      } else {
        app.status = "Not connected";
      }
      return false;
    case U'q':
      return true;
    default:
      return false;
  }
}

}  // namespace vornix::tui
