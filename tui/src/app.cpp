#include "app.hpp"

#include <utility>

namespace vornix::tui {

App::App(core::Config loaded)
    : config(std::move(loaded)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms) {}

}  // namespace vornix::tui
