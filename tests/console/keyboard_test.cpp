/*
 * Checks the console's key queue, then how it prints numbers and moves the cursor. The key tests
 * schedule presses at simulated times, let a sleep or a key wait carry the clock past them, and
 * then read the queue. Without that step the presses would still lie in the future.
 */
#include "support/harness.hpp"

namespace veldo::test {
namespace {

using Keyboard = ConsoleTest;

TEST_F(Keyboard, PollKeyReadsKeyTextsOldestFirst) {
  EXPECT_EQ(con.poll_key(), "");
  host.press(at_seconds(1), down_arrow());
  host.press(at_seconds(1), key('a'));
  host.press(at_seconds(1), f1());  // trap off: the text "\"
  con.sleep_seconds(2);
  // The length is given because the text starts with a zero character, where a plain literal would
  // end.
  EXPECT_EQ(con.poll_key(), std::string("\0\x50", 2));
  EXPECT_EQ(con.poll_key(), "a");
  EXPECT_EQ(con.poll_key(), "\\");
  EXPECT_EQ(con.poll_key(), "");
}

TEST_F(Keyboard, WaitKeyGivesCharacterZeroAloneForATwoCharacterKey) {
  host.press(at_seconds(2), down_arrow());
  EXPECT_EQ(con.wait_key(), std::string(1, '\0'));
  EXPECT_EQ(host.now(), at_seconds(2));
  EXPECT_EQ(con.poll_key(), "") << "the scan code is dropped";
}

// Of the 20 keys a to t the first 15 stay, a to o; a full queue loses the newcomers, not the
// oldest.
TEST_F(Keyboard, QueueHolds15AndDropsWhatComesWhileFull) {
  for (int i = 0; i < 20; ++i) host.press(at_seconds(1), key(static_cast<char>('a' + i)));
  con.sleep_seconds(2);
  EXPECT_EQ(con.keys_waiting(), 15u);
  std::string read;
  // An empty text marks the end of the queue.
  for (KeyText k = con.poll_key(); !k.empty(); k = con.poll_key()) read += k;
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(Keyboard, FlushKeysDiscardsEverythingWaiting) {
  host.press(at_seconds(1), key('a'));
  host.press(at_seconds(1), down_arrow());
  con.sleep_seconds(2);
  con.flush_keys();
  EXPECT_EQ(con.keys_waiting(), 0u);
}

// Shift at 1 s does not end the wait, which lasts until z at 3 s.
TEST_F(Keyboard, ModifiersAloneAreNotKeysOfTheQueue) {
  host.press(at_seconds(1), shift_alone());
  host.press(at_seconds(3), key('z'));
  EXPECT_EQ(con.wait_key(), "z");
  EXPECT_EQ(host.now(), at_seconds(3));
}

TEST_F(Keyboard, PrintNumberForms) {
  struct Case {
    std::int16_t n;
    const char* text;
  };
  const Case cases[] = {{0, " 0 "},    {5, " 5 "},       {999, " 999 "},     {-1, "-1 "},
                        {-12, "-12 "}, {1000, " 1000 "}, {-32768, "-32768 "}};
  for (const Case& c : cases) {
    con.locate(1, 1);
    con.clear_screen();
    con.print_number(c.n);
    // Trimming removes the trailing space, so one is added back. The cursor check then proves it
    // was printed: "-12 " has four characters and leaves the cursor in column 5.
    EXPECT_EQ(row_trimmed(con.screen(), 1) + std::string(" "), std::string(c.text)) << c.n;
    EXPECT_EQ(con.screen().cursor().column, 1 + static_cast<int>(std::string(c.text).size()));
  }
}

TEST_F(Keyboard, LocateVisibilityAlone) {
  con.locate(5, 6, Visibility::Hidden);
  con.locate(kUnchanged, kUnchanged, Visibility::Shown);
  EXPECT_EQ(con.screen().cursor(), (Cursor{5, 6, true}));
  // Leaving out the visibility keeps it too, so the cursor stays shown.
  con.locate(kUnchanged, 9);
  EXPECT_EQ(con.screen().cursor(), (Cursor{5, 9, true}));
}

}  // namespace
}  // namespace veldo::test
