// The configuration editor's text input: terminal input bytes decoded into
// keys, each handed to the editor as the loop hands it, and the form drawn
// at the end. The fields must be well-formed UTF-8 and the frame must fit
// the screen. Enter is left out: saving writes the user's key store and
// configuration file.
#include "forms/config_editor_keys.hpp"
#include "frame_check.hpp"
#include "screen/render.hpp"
#include "targets.hpp"
#include "term/key.hpp"
#include "vornix/core/unicode.hpp"

namespace {

bool well_formed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = vornix::core::well_formed_utf8_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int vornix_fuzz_config_editor(const std::uint8_t* data, std::size_t size) {
  using namespace vornix::tui;
  static App app;  // built once: the form is what each input starts anew
  app.config_editor = ConfigEditor{};
  app.config_editor.url = "https://demo.example.com";
  app.config_editor.gateway = "127.0.0.1:4002";
  app.config_editor.client_id = "2001";
  static term::Buffer frame(70, 18);
  for (const auto& key : term::decode_keys(vornix::fuzz::as_text(data, size))) {
    if (key.code == term::KeyCode::Enter) continue;
    config_editor_key(app, key);
    app.mode = Mode::ConfigEditor;  // Esc closes the editor; it opens again on what was typed
  }
  // A character cut in half stays broken whatever is typed after it.
  const ConfigEditor& form = app.config_editor;
  for (const std::string* field : {&form.url, &form.username, &form.password, &form.gateway, &form.client_id,
                                   &form.account, &form.debug_log}) {
    if (!well_formed(*field)) std::abort();
  }
  frame.clear();
  render_config_editor(app, frame.area(), frame);
  vornix::fuzz::check_frame(frame);
  return 0;
}
