/*
 * Builds the start-up record; later initializers read the member `config`, because `loaded` has
 * already been moved from.
 */
#include "app.hpp"

#include <utility>

namespace vornix::tui {

App::App(core::Config loaded, std::filesystem::path loaded_from)
    : config(std::move(loaded)),
      config_path(std::move(loaded_from)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms) {}

}  // namespace vornix::tui
