// What the browser's key events read as: the same key texts as the terminal gives.
#include "console/web/browser_keys.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

using web::BrowserKey;

struct KeyCase {
  BrowserKey event;
  std::optional<KeyPress> want;
  bool prevent = true;
};

BrowserKey plain(std::string_view key) { return {key}; }
BrowserKey ctrl(std::string_view key) { return {key, true}; }
BrowserKey alt(std::string_view key) { return {key, false, true}; }
BrowserKey shift(std::string_view key) { return {key, false, false, true}; }
BrowserKey meta(std::string_view key) { return {key, false, false, false, true}; }
BrowserKey alt_gr(std::string_view key) { return {key, true, true}; }
BrowserKey repeated_key(std::string_view key) { return {key, false, false, false, false, true}; }

TEST(BrowserKeys, ReadAsTheTerminalsKeyTexts) {
  const KeyCase cases[] = {
      // The keys the screens examine.
      {plain("F1"), f1()},
      {plain(" "), space()},
      {plain("Escape"), esc()},
      {plain("\\"), backslash()},
      {plain("ArrowDown"), down_arrow()},
      {plain("ArrowLeft"), scan(scan::kLeft)},
      {plain("ArrowRight"), scan(scan::kRight)},
      {plain("2"), key('2')},  // also the keypad's 2 with Num Lock on
      {plain("4"), key('4')},
      {plain("6"), key('6')},
      // Ctrl+C is the quit key, as on the terminal, whichever case.
      {ctrl("c"), f1()},
      {ctrl("C"), f1()},
      // Other keys that type no character.
      {plain("ArrowUp"), scan(scan::kUp)},
      {plain("Home"), scan(scan::kHome)},
      {plain("End"), scan(scan::kEnd)},
      {plain("PageUp"), scan(scan::kPageUp)},
      {plain("PageDown"), scan(scan::kPageDown)},
      {plain("Insert"), scan(scan::kInsert)},
      {plain("Delete"), scan(scan::kDelete)},
      {plain("F2"), scan(60)},
      {plain("F10"), scan(68)},
      {shift("Tab"), scan(scan::kShiftTab)},
      {plain("Tab"), key('\t')},
      {plain("Enter"), key('\r')},
      {plain("Backspace"), key('\b')},
      // Text as typed, upper and lower case kept; the upper half of the code page.
      {plain("a"), key('a')},
      {shift("A"), key('A')},
      {plain("\xC3\xA9"), key('\x82')},  // e acute
      {alt_gr("\\"), backslash()},       // AltGr on a German keyboard
      // Alt with a letter reads as the letter key's scan code; Ctrl with a letter as its
      // control character, with the browser's own shortcut left alone.
      {alt("q"), scan(16)},
      {alt("M"), scan(50)},
      {ctrl("r"), key('\x12'), false},
      // Modifiers alone end a sleep; the browser keeps its own use of them.
      {plain("Shift"), shift_alone(), false},
      {plain("Control"), shift_alone(), false},
      {plain("Alt"), shift_alone(), false},
      {plain("Meta"), shift_alone(), false},
      // No key of the program.
      {repeated_key("Shift"), std::nullopt},  // holding a modifier is not a new press
      {plain("F11"), std::nullopt},
      {plain("F12"), std::nullopt},
      {plain("CapsLock"), std::nullopt},
      {plain("Dead"), std::nullopt},
      {plain("Unidentified"), std::nullopt},
      {plain("\xE2\x82\xAC"), std::nullopt},  // the euro sign has no code of its own
      {meta("c"), std::nullopt},
      {alt("1"), std::nullopt},
      {ctrl("1"), std::nullopt},
      {plain(""), std::nullopt},
      {plain("\xC3"), std::nullopt},  // cut UTF-8
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.event.key) + (c.event.ctrl ? " ctrl" : "") + (c.event.alt ? " alt" : ""));
    const auto got = web::browser_press(c.event);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->press, *c.want);
    EXPECT_EQ(got->prevent_default, c.prevent);
  }
}

TEST(BrowserKeys, RepeatsOfKeysThatTypeAreKeysAsOnTheTerminal) {
  const auto got = web::browser_press(repeated_key("ArrowDown"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->press, down_arrow());
}

}  // namespace
}  // namespace veldo::test
