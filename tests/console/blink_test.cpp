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

TEST_F(Blink, WhatStartsToBlinkShowsForAWholeHalfAndWhatJoinsItTakesItsPhase) {
  // Off the half grid of the program's start, and inside a half of it.
  const Cycles t0 = kBlinkHalf + Cycles{kBlinkHalf.count() * 3 / 10};
  host.observe(t0, [](const SimHost&) {});  // time passes on a screen that does not blink
  ASSERT_EQ(idle_until(t0), -1);
  ASSERT_EQ(host.now(), t0);
  const std::size_t presents = host.presents();
  con.set_colours(16 + 14, 4);
  con.print_text("A");
  std::vector<bool> seen;
  for (int k = 0; k < 5; ++k) {
    host.observe(t0 + kBlinkHalf * k + Cycles{kBlinkHalf.count() / 4},
                 [&seen](const SimHost& h) { seen.push_back(h.blink_on()); });
  }
  ASSERT_EQ(idle_until(t0 + kBlinkHalf + Cycles{kBlinkHalf.count() / 2}), -1);
  con.print_text("B");  // drawn in a hidden half: hidden with the rest
  host.observe(host.now() + Cycles{1}, [&seen](const SimHost& h) { seen.push_back(h.blink_on()); });
  EXPECT_EQ(idle_until(t0 + kBlinkHalf * 5), -1);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true, false, true}));
  // The first frame, B's, and one at each flip.
  EXPECT_EQ(host.presents(), presents + 6);
}

TEST_F(Blink, BlinkingThatStopsStartsAfreshWhenItComesBack) {
  con.set_colours(16 + 15, 0);
  con.print_text("X");
  ASSERT_EQ(idle_until(kBlinkHalf + Cycles{kBlinkHalf.count() / 3}), -1);
  ASSERT_FALSE(host.blink_on());
  con.set_colours(7, 0);
  con.clear_screen();
  const Cycles back = kBlinkHalf * 2 + Cycles{kBlinkHalf.count() / 2};
  host.observe(back, [](const SimHost&) {});
  ASSERT_EQ(idle_until(back), -1);
  ASSERT_EQ(host.now(), back);
  con.set_colours(16 + 15, 0);
  con.print_text("X");
  bool shown_first = false;
  bool hidden_after = true;
  host.observe(back + Cycles{kBlinkHalf.count() * 9 / 10}, [&](const SimHost& h) { shown_first = h.blink_on(); });
  host.observe(back + Cycles{kBlinkHalf.count() * 11 / 10}, [&](const SimHost& h) { hidden_after = !h.blink_on(); });
  EXPECT_EQ(idle_until(back + kBlinkHalf * 2), -1);
  EXPECT_TRUE(shown_first);
  EXPECT_TRUE(hidden_after);
}

TEST(TitleBlink, TheArrowsShowAtOnceAndTheWaitEndsBeforeTheirNextFlip) {
  // The arrows come at tick 126 and the timer fires 91 ticks (4.999 s) later: ten halves
  // less 2 ms. From the program's start the halves would fall 0.08 s after the arrows,
  // hiding them at first and flipping once more just before the screen is cleared.
  SimRun run;
  const Cycles drawn = at_ticks(126);
  const Cycles fired = at_ticks(217);
  std::vector<bool> seen;
  for (int k = 0; k < 10; ++k) {
    run.host.observe(drawn + kBlinkHalf * k + Cycles{kBlinkHalf.count() / 10},
                     [&seen](const SimHost& h) { seen.push_back(h.blink_on()); });
  }
  std::size_t presents_drawn = 0;
  std::size_t presents_fired = 0;
  run.host.observe(drawn, [&](const SimHost& h) { presents_drawn = h.presents(); });
  run.host.observe(fired, [&](const SimHost& h) { presents_fired = h.presents(); });
  run.host.stop_at(at_seconds(13));
  run.run_until();
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
  // The arrows' frame and nine flips.
  EXPECT_EQ(presents_fired - presents_drawn, 10u);
}

}  // namespace
}  // namespace veldo::test
