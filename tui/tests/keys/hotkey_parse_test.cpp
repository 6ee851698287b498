// The hotkey key-name syntax and the matching rule, without a broker.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/hotkeys.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::kAlt;
using testing::kCtrl;
using testing::kShift;

// One key text and what it parses to; nullopt stands for a text that no key press can match.
struct ParseCase {
  std::string text;
  std::optional<ParsedHotkey> expected;
};

TEST(HotkeyParse, NamesKeysAndModifiers) {
  // The flags are in the order shift, ctrl, alt.
  const term::Modifiers shift_alt{true, false, true};
  // The last piece after a "+" is the key and the pieces before it are modifiers. "Ctrl++"
  // therefore ends in an empty key and is unusable. Named keys carry the character 0, except
  // Space, which is an ordinary character. A capital such as "Z" sets no Shift flag.
  const std::vector<ParseCase> cases = {
      {"Shift+!", ParsedHotkey{KeyCode::Char, U'!', kShift}},
      {"Alt+1", ParsedHotkey{KeyCode::Char, U'1', kAlt}},
      {"Ctrl+k", ParsedHotkey{KeyCode::Char, U'k', kCtrl}},
      {"Shift+Alt+1", ParsedHotkey{KeyCode::Char, U'1', shift_alt}},
      {"Z", ParsedHotkey{KeyCode::Char, U'Z', {}}},
      {"Space", ParsedHotkey{KeyCode::Char, U' ', {}}},
      {"Enter", ParsedHotkey{KeyCode::Enter, 0, {}}},
      {"Ctrl+Esc", ParsedHotkey{KeyCode::Esc, 0, kCtrl}},
      {"Tab", ParsedHotkey{KeyCode::Tab, 0, {}}},
      {"Backspace", ParsedHotkey{KeyCode::Backspace, 0, {}}},
      {"Alt+Up", ParsedHotkey{KeyCode::Up, 0, kAlt}},
      {"Down", ParsedHotkey{KeyCode::Down, 0, {}}},
      {"Left", ParsedHotkey{KeyCode::Left, 0, {}}},
      {"Right", ParsedHotkey{KeyCode::Right, 0, {}}},
      // Unknown modifier pieces are ignored, names are case-sensitive.
      {"Meta+z", ParsedHotkey{KeyCode::Char, U'z', {}}},
      {"shift+z", ParsedHotkey{KeyCode::Char, U'z', {}}},
      // Unusable: empty key piece, unknown names, non-ASCII, lower-case names.
      {"Ctrl++", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"Shift+", std::nullopt},
      {"F5", std::nullopt},
      {"enter", std::nullopt},
      {"é", std::nullopt},
      {"Alt+ab", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hotkey(c.text), c.expected) << c.text;
  }
}

struct MatchCase {
  term::KeyEvent pressed;
  std::optional<std::string> binding_key;  // which default binding fires, if any
};

// A binding fires when its modifiers equal the pressed ones, or the pressed ones with Shift added.
// The second form serves terminals that send "!" without reporting the Shift that produced it.
TEST(HotkeyMatch, PressedModifiersOrPressedPlusShift) {
  using testing::ch;
  const term::Modifiers alt_shift{true, false, true};
  // Alt+Shift with "1" does not fire "Alt+1", because Shift is added to the press and never taken
  // away. A small "x" with Shift does not fire "Shift+X" either, as the characters themselves must
  // be equal.
  const std::vector<MatchCase> cases = {
      {ch(U'!'), "Shift+!"},
      {ch(U'!', kShift), "Shift+!"},
      {ch(U'@'), "Shift+@"},
      {ch(U'1', kAlt), "Alt+1"},
      {ch(U'1', alt_shift), std::nullopt},
      {ch(U'1'), std::nullopt},
      {ch(U'2', kAlt), "Alt+2"},
      {ch(U'C'), "Shift+C"},
      {ch(U'X', kShift), "Shift+X"},
      {ch(U'x', kShift), std::nullopt},
      {ch(U'!', kCtrl), std::nullopt},
  };
  const auto bindings = core::default_hotkeys();
  for (const auto& c : cases) {
    // Null when no binding matches, which the next line turns into an empty optional for the
    // comparison.
    const core::HotkeyBinding* found = find_hotkey(bindings, c.pressed);
    const std::optional<std::string> got = found ? std::optional(found->key) : std::nullopt;
    EXPECT_EQ(got, c.binding_key) << term::describe(c.pressed);
  }
}

TEST(HotkeyMatch, PlainBindingNeedsNoModifierAndFirstMatchWins) {
  using testing::ch;
  // The order is what is tested: a plain "!" fits both "!" and, with Shift added, "Shift+!", and
  // the earlier one wins. "Ctrl++" cannot be parsed, so it is passed over without stopping the
  // search.
  const std::vector<core::HotkeyBinding> bindings = {
      {.key = "Ctrl++", .action = "limit_buy", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "!", .action = "first", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Shift+!", .action = "second", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Shift+Alt+1", .action = "third", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Meta+z", .action = "fourth", .quantity = std::nullopt, .price_offset = std::nullopt},
  };
  struct Case {
    term::KeyEvent pressed;
    std::optional<std::string> action;
  };
  // With Shift reported, "!" no longer fits the plain binding and reaches "second". Alt+1 fires
  // "Shift+Alt+1" by the added Shift, and "Meta+z" acts as a plain "z" because its modifier is
  // ignored.
  const std::vector<Case> cases = {
      {ch(U'!'), "first"},
      {ch(U'!', kShift), "second"},
      {ch(U'+', kCtrl), std::nullopt},
      {ch(U'1', kAlt), "third"},
      {ch(U'1', term::Modifiers{true, false, true}), "third"},
      {ch(U'z'), "fourth"},
      {ch(U'z', kShift), std::nullopt},
  };
  for (const auto& c : cases) {
    const core::HotkeyBinding* found = find_hotkey(bindings, c.pressed);
    const std::optional<std::string> got = found ? std::optional(found->action) : std::nullopt;
    EXPECT_EQ(got, c.action) << term::describe(c.pressed);
  }
}

// A buy starts from the ask and a sell from the bid. If that side is missing the last price stands
// in, and the offset is added to whichever was used.
TEST(GetLimitPrice, AskOrBidElseLastPlusOffset) {
  struct Case {
    core::PriceQuote quote;
    bool buy;
    std::optional<double> offset;
    std::optional<double> expected;
  };
  using testing::quote;
  // The quote's numbers are bid, ask and last. A sell at bid 10.0 with offset 0.05 gives 10.05;
  // without a bid, the last price 9.9 gives 9.95. The final case has a bid but neither ask nor
  // last, so a buy gets no price: the opposite side is not used.
  const std::vector<Case> cases = {
      {quote("AAPL", 10.0, 10.2, 10.1), true, std::nullopt, 10.2},
      {quote("AAPL", 10.0, std::nullopt, 9.9), true, 0.1, 10.0},
      {quote("AAPL", 10.0, 10.2, 10.1), false, 0.05, 10.05},
      {quote("AAPL", std::nullopt, 10.2, 9.9), false, 0.05, 9.95},
      {quote("AAPL", std::nullopt, std::nullopt, std::nullopt), false, 0.05, std::nullopt},
      {quote("AAPL", 10.0, std::nullopt, std::nullopt), true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    App app;
    app.state.apply(core::event::PriceUpdate{c.quote});
    const auto price = get_limit_price(app, "AAPL", c.buy, c.offset);
    // Stops the test on a mismatch, so the expected value below is read only when there is one.
    ASSERT_EQ(price.has_value(), c.expected.has_value());
    if (price) {
      // Sums such as 9.9 + 0.05 are not exact in binary, so the comparison allows for rounding.
      EXPECT_DOUBLE_EQ(*price, *c.expected);
    }
  }
  // An app that has received no quotes gives no price for the symbol.
  App app;
  EXPECT_EQ(get_limit_price(app, "MSFT", true, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vornix::tui
