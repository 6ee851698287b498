// The configuration check as the user meets it: a configuration text against
// the warnings it gives, and the built-in keys it names against the keys the
// main screen really takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/builtin_keys.hpp"
#include "keys/hotkey_check.hpp"
#include "keys/hotkeys.hpp"
#include "program/run_tui.hpp"
#include "screen/screen_support.hpp"
#include "session/broker_calls.hpp"
#include "test_support.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::tui {
namespace {

// The expected warnings are compared as whole strings, so this must match the check's wording to
// the letter. The cases put the hotkey's number and key in front of it.
const std::string kNotAKeyName =
    "not a key name: the key must be one printable ASCII character or Enter, Esc, Tab, Backspace, Up, Down, "
    "Left, Right or Space, after Shift+, Alt+ or Ctrl+";

// The broker text comes last and has a default, so only the cases about the broker table have to
// give one. The name becomes part of the GoogleTest test name, which allows only letters, digits
// and underscores and must be unique.
struct TextCase {
  const char* name;
  std::string toml;  // before the [broker] table
  std::vector<std::string> warnings;
  std::string broker = "[broker]\nbase_url = \"https://dx.example\"\n";
};
// GoogleTest finds this function through the argument's namespace and prints the case's name on a
// failure, in place of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Takes the key without its modifiers: for Ctrl+Alt+2 the caller passes "2", since the warning
// speaks of Ctrl and the key alone.
std::string never_fires(const std::string& key) {
  return "terminals cannot report Ctrl and " + key + " together (they send " + key +
         " alone, another key or nothing), so it never fires";
}

// Each call yields one complete table entry, so joining calls gives hotkeys numbered 1, 2, 3 in
// that order, as the warnings count them. The extra lines land inside the same entry and must end
// with a newline. The key goes in unescaped, so a TOML escape written in a case is decoded by the
// TOML parser.
std::string hotkey(const std::string& key, const std::string& action, const std::string& extra = "") {
  return "[[hotkeys]]\nkey = \"" + key + "\"\naction = \"" + action + "\"\n" + extra;
}

class ConfigText : public ::testing::TestWithParam<TextCase> {};

// The text takes the whole way from a file through the checked loader to the warnings. The
// complete list is compared, so an extra warning, a missing one or a changed order fails the case.
TEST_P(ConfigText, GivesItsWarnings) {
  testing::TempDir dir;
  const auto path = dir.path() / "config.toml";
  // The case's keys first: top-level keys must come before any table.
  testing::write_file(path, GetParam().toml + "\n" + GetParam().broker);
  auto loaded = core::load_config_checked(path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(configuration_warnings(loaded->unknown_keys, loaded->config), GetParam().warnings);
}

// Unknown keys are reported before the findings on hotkeys. For one hotkey the taken key comes
// before the unknown action, and a quantity of -3 under an unknown action is not reported at all.
// Limits are inclusive: with max_order_quantity 10, a quantity of 10 passes and 100 is reported.
// An offset of -250 is reported because an ask of 250 would give a price of 0, while -0.05 is left
// alone. Each case's name serves as the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigText,
    ::testing::Values(
        TextCase{"default_hotkeys", "", {}},
        TextCase{"no_hotkeys", "hotkeys = []\n", {}},
        TextCase{"misspelt_account_key", "[account]\nallow_lve = true\n",
                 {"allow_lve: unknown key in [account]; did you mean allow_live?"}},
        TextCase{"unknown_tables_and_keys",
                 "colour = \"red\"\n[tui]\nrefresh = 50\n[brokr]\nbase_url = \"x\"\n",
                 {"colour: unknown key at the top level", "refresh: unknown key in [tui]; did you mean refresh_ms?",
                  "brokr: unknown key at the top level; did you mean broker?"}},
        TextCase{"function_key", hotkey("F5", "limit_buy", "quantity = 100\n"),
                 {"hotkey 1 (F5): " + kNotAKeyName}},
        TextCase{"ctrl_plus_plus", hotkey("Ctrl++", "limit_buy"), {"hotkey 1 (Ctrl++): " + kNotAKeyName}},
        TextCase{"quit_key", hotkey("q", "limit_buy"), {"hotkey 1 (q): taken by the built-in key q (quit)"}},
        TextCase{"ctrl_letter", hotkey("Ctrl+b", "close_half"),
                 {"hotkey 1 (Ctrl+b): taken by the built-in key b (order form, buying)"}},
        TextCase{"tab_with_shift", hotkey("Shift+Tab", "close_half"),
                 {"hotkey 1 (Shift+Tab): taken by the built-in key Tab (focus the next table (Shift+Tab: the one before))"}},
        TextCase{"arrow", hotkey("Alt+Down", "close_half"),
                 {"hotkey 1 (Alt+Down): taken by the built-in key Down (next row of the focused table)"}},
        TextCase{"help_key", hotkey("?", "close_half"), {"hotkey 1 (?): taken by the built-in key ? (this help)"}},
        TextCase{"message_log_key", hotkey("m", "close_half"),
                 {"hotkey 1 (m): taken by the built-in key m (message log)"}},
        TextCase{"free_keys", hotkey("Left", "close_half") + hotkey("Enter", "close_position") + hotkey("Shift+J", "limit_buy") +
                                 hotkey("Space", "limit_sell") + hotkey("Alt+1", "limit_sell"),
                 {}},
        TextCase{"unknown_action", hotkey("F", "buy"),
                 {"hotkey 1 (F): unknown action \"buy\" (limit_buy, limit_sell, close_half, close_position, "
                  "cancel_all or flatten)"}},
        TextCase{"bad_quantities",
                 hotkey("!", "limit_buy", "quantity = -3\n") + hotkey("@", "limit_sell", "quantity = 0.5\n") +
                     hotkey("#", "limit_buy", "quantity = 0\n") + hotkey("$", "limit_buy", "quantity = nan\n") +
                     hotkey("%", "limit_buy", "price_offset = inf\n"),
                 {"hotkey 1 (!): quantity -3 is not positive",
                  "hotkey 2 (@): quantity 0.5 is not a whole number: the label and the status show ×0",
                  "hotkey 3 (#): quantity 0 is not positive", "hotkey 4 ($): quantity nan is not a finite number",
                  "hotkey 5 (%): price_offset inf is not a finite number"}},
        // "Shift+!" fires on "!" with or without Shift, so a later "!" never fires;
        // the other way round, "Shift+!" still fires where Shift is reported.
        TextCase{"shift_binding_takes_the_plain_one", hotkey("Shift+!", "limit_buy") + hotkey("!", "limit_sell"),
                 {"hotkey 2 (!): taken by hotkey 1 (Shift+!), which comes first"}},
        TextCase{"plain_binding_leaves_the_shift_one", hotkey("!", "limit_buy") + hotkey("Shift+!", "limit_sell"), {}},
        TextCase{"same_key_twice", hotkey("Alt+1", "limit_buy") + hotkey("Alt+2", "limit_buy") + hotkey("Alt+1", "close_half"),
                 {"hotkey 3 (Alt+1): taken by hotkey 1 (Alt+1), which comes first"}},
        TextCase{"several_findings_in_order",
                 "[account]\nallow_lve = false\n" + hotkey("q", "buy", "quantity = -3\nqty = 1\n"),
                 {"allow_lve: unknown key in [account]; did you mean allow_live?",
                  "qty: unknown key in hotkey 1 (q)", "hotkey 1 (q): taken by the built-in key q (quit)",
                  "hotkey 1 (q): unknown action \"buy\" (limit_buy, limit_sell, close_half, close_position, "
                  "cancel_all or flatten)"}},
        TextCase{"control_characters_are_shown_escaped", hotkey("\\u001b[2J", "limit_buy"),
                 {"hotkey 1 (\\x1b[2J): " + kNotAKeyName}},
        // Ctrl arrives only as a control byte: with a digit, most punctuation,
        // an upper-case letter or h, i (Backspace, Tab) it never does.
        TextCase{"ctrl_with_what_terminals_cannot_report",
                 hotkey("Ctrl+1", "limit_buy") + hotkey("Ctrl+Alt+2", "limit_sell") + hotkey("Ctrl+!", "close_half") +
                     hotkey("Ctrl+A", "close_half") + hotkey("Ctrl+h", "close_position"),
                 {"hotkey 1 (Ctrl+1): " + never_fires("1"), "hotkey 2 (Ctrl+Alt+2): " + never_fires("2"),
                  "hotkey 3 (Ctrl+!): " + never_fires("!"), "hotkey 4 (Ctrl+A): " + never_fires("A"),
                  "hotkey 5 (Ctrl+h): " + never_fires("h")}},
        TextCase{"ctrl_with_what_terminals_report",
                 hotkey("Ctrl+Space", "limit_buy") + hotkey("Ctrl+]", "limit_sell") +
                     hotkey("Ctrl+Alt+u", "close_half") + hotkey("Ctrl+Left", "close_position"),
                 {}},
        TextCase{"numbers_against_the_order_limits",
                 "[account]\nmax_order_quantity = 10\n" + hotkey("Alt+1", "limit_buy", "quantity = 100\n") +
                     hotkey("Alt+2", "limit_buy", "quantity = 5\nprice_offset = -250\n") +
                     hotkey("Alt+3", "limit_sell", "quantity = 10\nprice_offset = -0.05\n"),
                 {"hotkey 1 (Alt+1): quantity 100 is above max_order_quantity 10: every press would be refused",
                  "hotkey 2 (Alt+2): price_offset -250 gives a price of 0 or less whenever the ask is 250 or lower"}},
        TextCase{"base_url_without_scheme", "",
                 {"base_url \"127.0.0.1:46779\" in [broker] must start with http:// or https://"},
                 "[broker]\nbase_url = \"127.0.0.1:46779\"\n"},
        TextCase{"base_url_scheme_in_capitals", "",
                 {"base_url \"HTTPS://dx.example\" in [broker] must start with http:// or https://"},
                 "[broker]\nbase_url = \"HTTPS://dx.example\"\n"},
        TextCase{"base_url_without_server", "", {"base_url \"https:///x\" in [broker] names no server after the scheme"},
                 "[broker]\nbase_url = \"https:///x\"\n"},
        TextCase{"plain_http_is_fine", "", {}, "[broker]\nbase_url = \"http://127.0.0.1:46779\"\n"},
        TextCase{"ibkr_needs_no_base_url", "", {}, "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// No warnings must give an empty status, and the noun changes between one and two.
TEST(WarningsStatus, CountsWarnings) {
  EXPECT_EQ(warnings_status(0), "");
  EXPECT_EQ(warnings_status(1), "1 configuration warning — ? for details");
  EXPECT_EQ(warnings_status(2), "2 configuration warnings — ? for details");
}

// A place_order that only counts.
class CountingHandle : public testing::NamedHandle {
 public:
  CountingHandle() : NamedHandle("dxtrade") {}
  // The arguments are ignored, since the test asks only whether an order went out. An order id is
  // returned so that the caller sees a success.
  core::Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                        std::optional<double>, const std::string&, std::optional<std::string>,
                                        std::optional<std::string>) override {
    ++placed;
    return "1";
  }
  int placed = 0;
};

// Whether a hotkey on this key fires when the key is pressed in the main
// screen, connected, with an active symbol and its quote.
bool hotkey_fires(const std::string& key_text, const term::KeyEvent& press) {
  // A new app for each key keeps one press from affecting the next, for instance when a built-in
  // key opens another mode.
  App app;
  // The local pointer shares ownership with the app, so the count can still be read through the
  // derived type after the app has used the handle.
  auto handle = std::make_shared<CountingHandle>();
  app.handle = handle;
  app.active_symbol = "AAPL";
  core::PriceQuote quote;
  quote.symbol = "AAPL";
  quote.bid = 10;
  quote.ask = 10.01;
  app.state.quotes["AAPL"] = quote;
  // This replaces the whole list, so the binding under test is the only hotkey that could place an
  // order. It buys 1 with no price offset.
  app.config.hotkeys = {{key_text, "limit_buy", 1.0, std::nullopt}};
  (void)handle_key(app, press);
  // The count is read only after the broker calls have been settled; reading it straight after the
  // key press could miss an order still on its way.
  settle_broker_calls(app);
  return handle->placed > 0;
}

// The built-in keys the check names are exactly the keys the main screen
// takes before the hotkeys.
TEST(BuiltinKeys, AreTheKeysTheMainScreenTakes) {
  // The range runs from the space to the tilde, the 95 printable ASCII characters. Without the
  // plus sign 94 remain, each tried plain and with Ctrl, which makes 188 presses.
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    if (c == U'+') continue;  // no key text names it
    // A configuration names the space by its word, while the other characters stand for
    // themselves. The cast loses nothing because c stays below 0x7F.
    const std::string text = c == U' ' ? "Space" : std::string(1, static_cast<char>(c));
    // The events are built directly, so even combinations that terminals cannot report, such as
    // Ctrl+1, are tried. This compares key handling only and not what a terminal would send.
    for (const term::Modifiers modifiers : {term::Modifiers{}, term::Modifiers{.ctrl = true}}) {
      const std::string bound = (modifiers.ctrl ? "Ctrl+" : "") + text;
      const bool taken = builtin_key_taking(term::KeyCode::Char, c, modifiers).has_value();
      // A hotkey must fire exactly when the check says that no built-in key takes it. With Ctrl+b,
      // the built-in b takes the key, so no order may be placed.
      EXPECT_EQ(hotkey_fires(bound, term::KeyEvent::character(c, modifiers)), !taken) << bound;
    }
  }
  // These keys have no character of their own, so they are tried by code and without modifiers.
  // The list holds both kinds: Tab and Down are taken by the main screen, while Enter and Left are
  // free for hotkeys.
  const std::vector<std::pair<std::string, term::KeyCode>> named = {
      {"Enter", term::KeyCode::Enter}, {"Esc", term::KeyCode::Esc},   {"Tab", term::KeyCode::Tab},
      {"Backspace", term::KeyCode::Backspace}, {"Up", term::KeyCode::Up}, {"Down", term::KeyCode::Down},
      {"Left", term::KeyCode::Left},   {"Right", term::KeyCode::Right}};
  for (const auto& [text, code] : named) {
    // The 0 stands for no character, since the key code alone identifies a named key.
    const bool taken = builtin_key_taking(code, 0).has_value();
    EXPECT_EQ(hotkey_fires(text, term::KeyEvent::key(code)), !taken) << text;
  }
}

}  // namespace
}  // namespace vornix::tui
