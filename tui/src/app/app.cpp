#include "app.hpp"

#include <algorithm>
#include <utility>

namespace vornix::tui {

App::App(core::Config loaded, std::filesystem::path loaded_from)
    : config(std::move(loaded)),
      config_path(std::move(loaded_from)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms) {
  // The watchlist shows each symbol once: an empty one and a repeat (which
  // the configuration check reports) are left out.
  std::vector<std::string> symbols;
  for (std::string& symbol : config.watchlist.symbols) {
    if (!symbol.empty() && std::ranges::find(symbols, symbol) == symbols.end()) symbols.push_back(std::move(symbol));
  }
  config.watchlist.symbols = std::move(symbols);
}

}  // namespace vornix::tui
