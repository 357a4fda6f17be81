/*
 * Checks when sleep_seconds returns, on a simulated host whose clock and key presses the tests
 * control, so end times can be compared exactly. A sleep runs for a whole number of ticks unless a
 * new key press or an event cuts it short. An event's handler does not run inside the sleep it
 * ended but in the next console call, for which the tests use clear_screen.
 */
#include "support/harness.hpp"

namespace veldo::test {
namespace {

using Sleep = ConsoleTest;

// The sleep starts 100 cycles after tick 10, so tick 11 is the first it counts and tick 28 the
// eighteenth. It therefore lasts slightly less than 18 full ticks.
TEST_F(Sleep, OneSecondIs18TicksFromTheCall) {
  host.press(at_ticks(10) + Cycles{100}, key('x'));  // moves the clock off the grid
  con.wait_key();
  const Cycles start = host.now();
  con.sleep_seconds(1);
  const double lasted = seconds_of(host.now() - start);
  EXPECT_GE(lasted, 0.93);
  EXPECT_LE(lasted, 0.99);
  EXPECT_EQ(host.now(), at_ticks(11 + 17));
}

TEST_F(Sleep, EndsEarly) {
  struct Case {
    const char* name;
    KeyPress press;
    std::size_t keys_left;
  };
  const Case cases[] = {
      {"a letter stays to be read", key('a'), 1},
      {"a modifier alone leaves nothing", shift_alone(), 0},
      {"an arrow stays", down_arrow(), 1},
      {"F1 with the trap off is the key \\", f1(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host and console per case, so that the clock starts at zero and no key is left over.
    SimHost h;
    Console console(h);
    h.press(at_seconds(0.3), c.press);
    console.sleep_seconds(1);
    EXPECT_EQ(h.now(), at_seconds(0.3));
    EXPECT_EQ(console.keys_waiting(), c.keys_left);
  }
}

TEST_F(Sleep, AKeyAlreadyWaitingDoesNotEndIt) {
  host.press(Cycles{0}, key('a'));
  con.clear_screen();  // the key is in the queue now
  con.sleep_seconds(2);
  EXPECT_EQ(host.now(), at_ticks(36));
  EXPECT_EQ(con.poll_key(), "a");
}

TEST_F(Sleep, EndsAtATimerFiringWhichIsDeliveredAfter) {
  con.arm_timer(1, [this] { fired.push_back(host.now()); });
  con.timer_on();
  con.sleep_seconds(5);
  EXPECT_EQ(host.now(), at_ticks(18));
  EXPECT_TRUE(fired.empty());
  con.clear_screen();
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Sleep, EndsAtF1WithTheTrapOnAndTheQuitHandlerRunsNext) {
  con.quit_trap_on([this] { fired.push_back(host.now()); });
  host.press(at_seconds(0.5), f1());
  con.sleep_seconds(2);
  EXPECT_EQ(host.now(), at_seconds(0.5));
  EXPECT_EQ(con.keys_waiting(), 0u);  // F1 was an event, not a key
  con.clear_screen();
  EXPECT_EQ(fired, std::vector<Cycles>{at_seconds(0.5)});
}

TEST_F(Sleep, ASuspendedSourceDoesNotEndIt) {
  con.arm_timer(1, [this] {
    // Three seconds make 55 ticks, not 3 × 18 = 54, so the sleep begun at tick 18 ends at 73.
    con.sleep_seconds(3);  // the timer is suspended: its firings merge, the sleep runs on
    fired.push_back(host.now());
  });
  con.timer_on();
  // Stops idle() by an exception one tick after the handler's sleep should be over.
  host.stop_at(at_ticks(18 + 55 + 1));
  try {
    con.idle();
  } catch (const SimStop&) {
  }
  ASSERT_GE(fired.size(), 1u);
  EXPECT_EQ(fired[0], at_ticks(18 + 55));
}

}  // namespace
}  // namespace veldo::test
