#include "support/harness.hpp"

namespace veldo::test {
namespace {

using Blink = ConsoleTest;

TEST_F(Blink, AShownBlinkingCharacterFlipsEveryHalfWhileTheProgramWaits) {
  con.set_colours(16 + 14, 4);
  con.locate(10, 35);
  con.print_text("\x11\xC4\xC4\x10");
  std::vector<bool> seen;
  for (int k = 0; k < 5; ++k) {
    host.observe(kBlinkHalf * k + Cycles{kBlinkHalf.count() / 4},
                 [&seen](const SimHost& h) { seen.push_back(h.blink_on()); });
  }
  EXPECT_EQ(idle_until(kBlinkHalf * 5), -1);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false, true}));
  // One frame, then one at each flip and no other.
  EXPECT_EQ(host.presents(), 5u);
}

TEST_F(Blink, ABlinkingBlankOrASteadyScreenNeverWakesTheProgram) {
  con.set_colours(7, 0);
  con.print_text("steady");
  con.set_colours(16 + 7, 1);
  con.print_text("   ");  // blinking blanks look alike in both halves
  EXPECT_EQ(idle_until(kBlinkHalf * 8), -1);
  EXPECT_EQ(host.presents(), 1u);
  EXPECT_EQ(host.waits(), 1u);
}

TEST_F(Blink, TheFlipsStopWhenTheBlinkingCharactersGo) {
  con.set_colours(16 + 15, 0);
  con.print_text("X");
  con.sleep_seconds(1);  // two flips
  const std::size_t presents = host.presents();
  ASSERT_FALSE(blink_visible(host.now()));
  con.set_colours(7, 0);
  con.clear_screen();
  EXPECT_EQ(idle_until(kBlinkHalf * 10), -1);
  EXPECT_EQ(host.presents(), presents + 1);
  EXPECT_TRUE(host.blink_on()) << "nothing blinks: the phase is on";
}

}  // namespace
}  // namespace veldo::test
