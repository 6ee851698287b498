/*
 * Feeds raw terminal bytes to the key decoder and compares the events that come out. One table
 * runs whole inputs through decode_keys, where the end of the bytes is final; another gives
 * cut-off inputs to decode_key with its second argument false, where it has to ask for more. The
 * long-input test does both and, where keys are expected, wants the two to agree. The last tests
 * look at bytes used, key kinds and descriptions.
 */
#include <term/key.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace term {

// gtest finds this by argument lookup in term, so not in the unnamed namespace.
void PrintTo(const KeyEvent& k, std::ostream* os);
void PrintTo(const KeyEvent& k, std::ostream* os) { *os << describe(k); }

namespace {

constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};
// Designated initialisers have to follow the order of the members, so shift comes before ctrl, and
// ctrl before alt.
constexpr Modifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr Modifiers kAltShift{.shift = true, .alt = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};

KeyEvent ch(char32_t c, Modifiers m = kNone) { return KeyEvent::character(c, m); }
KeyEvent key(KeyCode k, Modifiers m = kNone) { return KeyEvent::key(k, m); }

struct KeyCase {
  const char* name;
  // A std::string rather than a C string, since one case contains a NUL byte.
  std::string bytes;
  std::vector<KeyEvent> expected;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DecodeKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKeys, Decodes) {
  const auto& c = GetParam();
  // Whole lists are compared, so a missing, extra or misplaced key fails.
  EXPECT_EQ(decode_keys(c.bytes), c.expected);
}

// The number after the first semicolon in a modified key is 1 plus a sum of Shift 1, Alt 2 and
// Ctrl 4: in ESC [ 1;6B it is 6, leaving 5, so Ctrl+Shift+Down. A run of ESC pairs off from the
// front: five give Alt+Esc twice and then Esc. Literals such as "\x1b" "b" are split because the
// hex escape would take the b as another digit, and the case with a NUL passes its length, or the
// string would end there.
INSTANTIATE_TEST_SUITE_P(Term, DecodeKeys,
    ::testing::Values(
        KeyCase{"letters", "qQ1!", {ch('q'), ch('Q'), ch('1'), ch('!')}},
        KeyCase{"space", " ", {ch(' ')}},
        KeyCase{"utf8_text", "é中", {ch(U'é'), ch(U'中')}},
        KeyCase{"enter_cr_and_lf", "\r\n", {key(KeyCode::Enter), key(KeyCode::Enter)}},
        KeyCase{"tab", "\t", {key(KeyCode::Tab)}},
        KeyCase{"backspace_del_and_bs", "\x7f\x08", {key(KeyCode::Backspace), key(KeyCode::Backspace)}},
        KeyCase{"ctrl_letters", "\x03\x01\x1a", {ch('c', kCtrl), ch('a', kCtrl), ch('z', kCtrl)}},
        KeyCase{"ctrl_space_and_symbols", std::string("\0\x1c\x1f", 3), {ch(' ', kCtrl), ch('\\', kCtrl), ch('_', kCtrl)}},
        KeyCase{"lone_esc", "\x1b", {key(KeyCode::Esc)}},
        KeyCase{"alt_letter", "\x1b" "b", {ch('b', kAlt)}},
        KeyCase{"alt_digit", "\x1b" "1", {ch('1', kAlt)}},
        KeyCase{"alt_ctrl_letter", "\x1b\x04", {ch('d', kCtrlAlt)}},
        KeyCase{"alt_enter", "\x1b\r", {key(KeyCode::Enter, kAlt)}},
        KeyCase{"alt_utf8", "\x1b" "é", {ch(U'é', kAlt)}},
        KeyCase{"esc_esc", "\x1b\x1b", {key(KeyCode::Esc, kAlt)}},
        KeyCase{"alt_arrow", "\x1b\x1b[A", {key(KeyCode::Up, kAlt)}},
        KeyCase{"alt_arrow_ss3", "\x1b\x1bOA", {key(KeyCode::Up, kAlt)}},
        KeyCase{"alt_esc_then_letter", "\x1b\x1bx", {key(KeyCode::Esc, kAlt), ch('x')}},
        KeyCase{"esc_run_decodes_pair_by_pair", "\x1b\x1b\x1b\x1b\x1b",
                {key(KeyCode::Esc, kAlt), key(KeyCode::Esc, kAlt), key(KeyCode::Esc)}},
        KeyCase{"alt_esc_then_arrow", "\x1b\x1b\x1b[A", {key(KeyCode::Esc, kAlt), key(KeyCode::Up)}},
        KeyCase{"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D",
                {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
        KeyCase{"arrows_ss3", "\x1bOA\x1bOD", {key(KeyCode::Up), key(KeyCode::Left)}},
        KeyCase{"home_end", "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~",
                {key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home), key(KeyCode::Home), key(KeyCode::End)}},
        KeyCase{"editing_keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                {key(KeyCode::Insert), key(KeyCode::Delete), key(KeyCode::PageUp), key(KeyCode::PageDown)}},
        KeyCase{"function_keys", "\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[24~",
                {key(KeyCode::F1), key(KeyCode::F4), key(KeyCode::F5), key(KeyCode::F6), key(KeyCode::F10),
                 key(KeyCode::F12)}},
        KeyCase{"linux_console_f1", "\x1b[[A", {key(KeyCode::F1)}},
        KeyCase{"back_tab_is_shift_tab", "\x1b[Z", {key(KeyCode::Tab, kShift)}},
        KeyCase{"modified_arrows", "\x1b[1;2A\x1b[1;5D\x1b[1;3C\x1b[1;6B",
                {key(KeyCode::Up, kShift), key(KeyCode::Left, kCtrl), key(KeyCode::Right, kAlt),
                 key(KeyCode::Down, kCtrlShift)}},
        KeyCase{"modified_tilde_keys", "\x1b[3;5~\x1b[15;2~", {key(KeyCode::Delete, kCtrl), key(KeyCode::F5, kShift)}},
        KeyCase{"csi_u", "\x1b[97;5u\x1b[13;2u\x1b[27u", {ch('a', kCtrl), key(KeyCode::Enter, kShift), key(KeyCode::Esc)}},
        KeyCase{"modify_other_keys", "\x1b[27;4;65~", {ch('A', kAltShift)}},
        KeyCase{"unknown_sequences_swallowed", "\x1b[99~x\x1b[?1;2c\x1b[<0;1;1My\x1b[I",
                {ch('x'), ch('y')}},
        KeyCase{"unfinished_csi_at_end_is_alt_bracket", "\x1b[", {ch('[', kAlt)}},
        KeyCase{"invalid_utf8_dropped", "a\xff\xc3z", {ch('a'), ch('z')}},
        KeyCase{"truncated_utf8_at_end_dropped", "a\xe4\xb8", {ch('a')}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

struct PartialCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }
class DecodePartial : public ::testing::TestWithParam<PartialCase> {};

// Input cut between two reads: the decoder waits for the rest instead of
// guessing.
TEST_P(DecodePartial, AsksForMore) {
  // False says more bytes may follow. The same lone ESC, and ESC [, decode to keys in the table
  // above, where the input is over.
  const auto step = decode_key(GetParam().bytes, false);
  EXPECT_TRUE(step.need_more);
  // Nothing is used up, so the reader can append the next bytes and decode again from the same
  // start.
  EXPECT_EQ(step.used, 0u);
  EXPECT_FALSE(step.key.has_value());
}

INSTANTIATE_TEST_SUITE_P(Term, DecodePartial,
                         ::testing::Values(PartialCase{"esc", "\x1b"}, PartialCase{"csi", "\x1b["},
                                           PartialCase{"csi_params", "\x1b[1;5"}, PartialCase{"ss3", "\x1bO"},
                                           PartialCase{"utf8", "\xe4\xb8"}, PartialCase{"alt_utf8", "\x1b\xc3"},
                                           PartialCase{"alt_csi", "\x1b\x1b["}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Input from a hostile or broken source: the decoder works in constant stack
// depth, and a reader that reads more only while decode_key asks for more
// (as Terminal::read_event does) never holds more than one longest key plus
// one read.
TEST(TermDecodeKey, HostileInputDecodesWithBoundedLookahead) {
  constexpr std::size_t kRead = 4096;
  struct Case {
    const char* name;
    std::string bytes;
    // Zero turns the count check off: then each key that comes out only has to be a plain
    // character.
    std::size_t keys;  // how many keys come out
  };
  // An even count, so that it splits into 20,000 Alt+Esc pairs with nothing left over; one more
  // ESC stands alone or starts the arrow, giving 20,001.
  const std::string esc_run(40'000, '\x1b');
  const std::vector<Case> cases = {
      {"esc_run", esc_run, 20'000},
      {"odd_esc_run", esc_run + "\x1b", 20'001},
      {"esc_run_then_arrow", esc_run + "\x1b[A", 20'001},
      {"endless_csi_parameters", "\x1b[" + std::string(100'000, ';'), 0},
      {"endless_alt_csi_parameters", "\x1b\x1b[" + std::string(100'000, '1'), 0},
      {"repeated_csi_starts", [] {
         std::string s;
         for (int i = 0; i < 20'000; ++i) s += "\x1b[1";
         return s;
       }(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto all = decode_keys(c.bytes);
    if (c.keys > 0) {
      ASSERT_EQ(all.size(), c.keys);
      EXPECT_EQ(all.front(), key(KeyCode::Esc, kAlt));
    } else {
      // The parameter noise after a dropped over-long sequence may come out as
      // characters; it never becomes a special key.
      for (const auto& k : all) EXPECT_EQ(k.code, KeyCode::Char) << describe(k);
    }

    std::string_view unread = c.bytes;
    std::string held;
    std::size_t most_held = 0;
    std::vector<KeyEvent> keys;
    std::size_t front = 0;  // decoded bytes at the front of `held`
    for (;;) {
      const auto step = decode_key(std::string_view(held).substr(front), false);
      // Either all held bytes are decoded or the rest is an unfinished key; only then is more
      // read, so held does not pile up whole reads.
      if (front == held.size() || step.need_more) {
        if (unread.empty()) break;
        // Drops the decoded part first, so that the new read adds only to the unfinished key.
        held.erase(0, front);
        front = 0;
        const std::size_t n = std::min(kRead, unread.size());
        held.append(unread.substr(0, n));
        unread.remove_prefix(n);
        most_held = std::max(most_held, held.size());
        continue;
      }
      // A step that neither asks for more nor uses a byte would loop without end.
      ASSERT_GT(step.used, 0u);
      if (step.key) keys.push_back(*step.key);
      front += step.used;
    }
    held.erase(0, front);
    // What is left when the input ends is final now: the last ESC of the odd run, for one, becomes
    // a plain Esc.
    for (const auto& k : decode_keys(held)) keys.push_back(k);
    // At worst an unfinished key plus one full read of 4096 bytes; the endless parameter lists
    // would break this if the decoder waited for their end.
    EXPECT_LE(most_held, kLongestKeySequence + kRead);
    if (c.keys > 0) {
      EXPECT_EQ(keys, all) << "cut into reads, the same keys";
    }
  }
}

TEST(TermDecodeKey, TakesOneKeyFromTheFront) {
  const auto step = decode_key("\x1b[Aq", false);
  ASSERT_TRUE(step.key.has_value());
  EXPECT_EQ(*step.key, key(KeyCode::Up));
  // ESC, [ and A; the q stays for the next call.
  EXPECT_EQ(step.used, 3u);
  EXPECT_FALSE(step.need_more);
}

TEST(TermDecodeKey, EveryKeyIsAPress) {
  // The bytes cover a plain character, an arrow sequence and Alt+Enter.
  for (const auto& k : decode_keys("a\x1b[A\x1b\r")) EXPECT_EQ(k.kind, KeyKind::Press);
}

TEST(TermDecodeKey, DescribeNamesModifiersAndKey) {
  // Ctrl is named before Alt, and a character key shows its character in quotes.
  EXPECT_EQ(describe(ch('x', kCtrlAlt)), "Ctrl+Alt+Char('x')");
  EXPECT_EQ(describe(key(KeyCode::Tab, kShift)), "Shift+Tab");
  EXPECT_EQ(describe(key(KeyCode::F11)), "F11");
}

}  // namespace
}  // namespace term
