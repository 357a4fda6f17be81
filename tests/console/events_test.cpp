#include "support/harness.hpp"

namespace veldo::test {
namespace {

using Events = ConsoleTest;
using State = Console::SourceState;

TEST_F(Events, FiringsEvery18TicksUnshiftedByASlowHandler) {
  con.arm_timer(1, [this] {
    fired.push_back(host.now());
    con.sleep_seconds(1);  // wait ~0.3 s of work: 6 ticks via a key at that time
  });
  for (int k = 1; k <= 5; ++k) host.press(at_ticks(18 * k + 6), shift_alone());
  con.timer_on();
  idle_until(at_ticks(18 * 5 + 1));
  ASSERT_EQ(fired.size(), 5u);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(fired[k - 1], at_ticks(18 * k)) << k;
}

TEST_F(Events, AHandlerLongerThanAPeriodIsFollowedByExactlyOneMergedRun) {
  bool slow = true;
  con.arm_timer(1, [&] {
    fired.push_back(host.now());
    if (slow) {
      slow = false;
      con.set_tone_mode(ToneMode::Background);
      con.play_tone(440, 45.5);  // 1501 steps, about 2.58 s
      con.set_tone_mode(ToneMode::Foreground);
    }
  });
  con.timer_on();
  idle_until(at_ticks(18 * 6 + 1));
  const Cycles handler_end = at_ticks(18) + tone_steps(tone_steps_for_ticks(45.5));
  ASSERT_EQ(fired.size(), 5u);
  EXPECT_EQ(fired[0], at_ticks(18));
  EXPECT_EQ(fired[1], handler_end);  // the firings at 36 and 54 ticks merged into this one
  EXPECT_EQ(fired[2], at_ticks(72)) << "regular times again";
  EXPECT_EQ(fired[3], at_ticks(90));
}

TEST_F(Events, ArmTimerRestartsTheCountdown) {
  con.timer_on();
  con.arm_timer(5, [this] { fired.push_back(host.now()); });
  idle_until(at_ticks(92));
  EXPECT_EQ(fired, std::vector<Cycles>{at_ticks(91)}) << "5 seconds are 91 ticks after arm_timer";

  SimHost h;
  Console c(h);
  std::vector<Cycles> times;
  c.arm_timer(1, [&] { times.push_back(h.now()); });
  c.timer_on();
  h.press(at_ticks(9) + Cycles{5}, shift_alone());
  c.sleep_seconds(1);  // ends half-way through the period
  c.arm_timer(1, [&] { times.push_back(h.now()); });
  h.stop_at(at_ticks(50));
  try {
    c.idle();
  } catch (const SimStop&) {
  }
  EXPECT_EQ(times, (std::vector<Cycles>{at_ticks(10 + 17), at_ticks(10 + 35)}));
}

TEST_F(Events, TimerOffInsideItsHandlerDropsWhatCameMeanwhile) {
  con.arm_timer(1, [this] {
    fired.push_back(host.now());
    con.set_tone_mode(ToneMode::Background);
    con.play_tone(440, 30);  // longer than one period: a firing is recorded meanwhile
    con.set_tone_mode(ToneMode::Foreground);
    con.timer_off();
  });
  con.timer_on();
  idle_until(at_seconds(10));
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(con.timer_state(), State::Off);
  EXPECT_FALSE(con.timer_pending());
}

TEST_F(Events, TimerOnInsideItsHandlerDeliversARecordedFiringThere) {
  int depth = 0, deepest = 0;
  con.arm_timer(1, [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    fired.push_back(host.now());
    if (fired.size() == 1) {
      host.press(at_ticks(40), shift_alone());
      con.sleep_seconds(2);  // the firing at tick 36 is recorded while suspended
      con.timer_on();        // ends the suspension
      con.clear_screen();    // ... so the firing is delivered here, nested
    }
    --depth;
  });
  con.timer_on();
  idle_until(at_ticks(50));
  EXPECT_EQ(deepest, 2);
  ASSERT_GE(fired.size(), 2u);
  EXPECT_EQ(fired[1], at_ticks(40));
}

TEST_F(Events, F1InsideTheTimerHandlerNestsAndItsContinueLeavesTheTimerSuspended) {
  con.quit_trap_on([] { throw Leave{1}; });
  con.arm_timer(1, [this] {
    fired.push_back(host.now());
    con.sleep_seconds(1);  // F1 ends it; the quit handler runs at the next step
    con.clear_screen();
    ADD_FAILURE() << "the handler went on after the quit handler continued";
  });
  host.press(at_ticks(25), f1());
  con.timer_on();
  EXPECT_EQ(idle_until(at_seconds(30)), 1);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(con.quit_trap_state(), State::On) << "the handler that continued is released";
  EXPECT_EQ(con.timer_state(), State::Suspended) << "the abandoned handler stays suspended";

  // Its firings are still recorded (one at most) while it stays suspended...
  con.sleep_seconds(3);
  EXPECT_EQ(host.now(), at_ticks(26 + 54)) << "a suspended timer does not end a sleep";
  EXPECT_TRUE(con.timer_pending());
  // ... and dropped by timer_off.
  con.timer_off();
  EXPECT_FALSE(con.timer_pending());
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Events, AbandonedTimerSuspendedUntilTimerOnDeliversItsRecordedFiring) {
  con.quit_trap_on([] { throw Leave{1}; });
  con.arm_timer(1, [this] {
    fired.push_back(host.now());
    con.sleep_seconds(1);
    con.clear_screen();  // F1 during the sleep is delivered here, inside the handler
  });
  host.press(at_ticks(20), f1());
  con.timer_on();
  EXPECT_EQ(idle_until(at_seconds(30)), 1);
  host.press(at_ticks(60), shift_alone());
  con.sleep_seconds(3);  // firings at 36 and 54 are recorded, not delivered
  EXPECT_EQ(fired.size(), 1u);
  con.timer_on();
  con.clear_screen();
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1], at_ticks(60));
}

TEST_F(Events, FiringAndF1FoundAtOneCheckEnterTheTimerFirstThenTheQuitHandler) {
  std::vector<int> order;
  con.quit_trap_on([&] {
    order.push_back(2);
    throw Leave{2};
  });
  con.arm_timer(1, [&] {
    order.push_back(1);
    con.clear_screen();  // its first step: the quit key is delivered here
    order.push_back(99);
  });
  con.timer_on();
  host.press(at_ticks(19), f1());
  host.press(at_ticks(19), shift_alone());
  con.set_tone_mode(ToneMode::Background);
  con.play_tone(440, 20);
  con.set_tone_mode(ToneMode::Foreground);  // blocks past the firing and the F1 press
  try {
    con.clear_screen();
  } catch (const Leave& l) {
    con.continued();
    EXPECT_EQ(l.where, 2);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(con.timer_state(), State::Suspended);
}

TEST_F(Events, F1TwiceQuicklyRunsTheQuitHandlerAgainAfterItsContinue) {
  int runs = 0;
  con.quit_trap_on([&] {
    ++runs;
    con.set_tone_mode(ToneMode::Foreground);
    con.play_tone(440, 1);
    con.play_tone(440, 1);  // blocks; the second F1 is recorded meanwhile
    throw Leave{runs};
  });
  host.press(at_seconds(1), f1());
  host.press(at_seconds(1) + tone_steps(10), f1());
  EXPECT_EQ(idle_until(at_seconds(5)), 1);
  EXPECT_TRUE(con.quit_pending());
  EXPECT_EQ(idle_until(at_seconds(5)), 2) << "delivered at the first step after the continue";
}

TEST_F(Events, TrapOffMakesF1TheKeyBackslashAndLaterTrapOnChangesNothing) {
  con.quit_trap_on([this] { fired.push_back(host.now()); });
  con.quit_trap_off();
  host.press(at_seconds(1), f1());
  EXPECT_EQ(con.wait_key(), "\\");
  host.press(at_seconds(2), f1());
  con.sleep_seconds(3);
  con.quit_trap_on();
  con.clear_screen();
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(con.poll_key(), "\\");
}

TEST_F(Events, StateTable) {
  // off --arm_timer--> off: nothing fires however long we wait.
  con.arm_timer(1, [this] { fired.push_back(host.now()); });
  idle_until(at_seconds(3));
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(con.timer_state(), State::Off);
  // off --timer_on--> on, countdown restarted at the call.
  con.timer_on();
  const Cycles on_at = host.now();
  idle_until(on_at + at_ticks(19));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], tick_start(first_tick_after(on_at) + 17));
  // on --timer_on--> on: no restart.
  con.timer_on();
  idle_until(fired[0] + at_ticks(19));
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1], fired[0] + at_ticks(18));
  // on --timer_off--> off, recorded occurrence dropped.
  con.timer_off();
  idle_until(host.now() + at_seconds(3));
  EXPECT_EQ(fired.size(), 2u);
  // suspended --quit_trap_off--> off, with an F1 recorded while the quit handler ran.
  con.quit_trap_on([this] {
    host.press(host.now() + Cycles{10}, f1());
    con.play_tone(440, 1);
    con.play_tone(440, 1);
    con.quit_trap_off();
  });
  host.press(host.now() + Cycles{10}, f1());
  idle_until(host.now() + at_seconds(1));
  EXPECT_EQ(con.quit_trap_state(), State::Off);
  EXPECT_FALSE(con.quit_pending());
}

TEST_F(Events, IdleWaitWakesTheHostAFewTimesPerFiringNotThousands) {
  int firings = 0;
  con.arm_timer(1, [&] { ++firings; });
  con.timer_on();
  idle_until(at_seconds(60));
  EXPECT_EQ(firings, 60);
  EXPECT_LE(host.waits(), static_cast<std::size_t>(2 * firings + 2));
}

TEST_F(Events, KeyLoopBlocksUntilAKey) {
  host.press(at_seconds(30), key('q'));
  EXPECT_EQ(con.poll_key_until_pressed(), "q");
  EXPECT_LE(host.waits(), 2u);
}

}  // namespace
}  // namespace veldo::test
