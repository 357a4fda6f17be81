/*
 * Runs the start-up step and the quit handler against a simulated console, checking where each one
 * continues and what it leaves on screen and in the trap and timer states. The code under test
 * leaves by throwing a ContinueAt, so the tests call it through continued_from, which turns the
 * exception back into a value.
 */
#include <gtest/gtest.h>

#include "flow/screen_graph.hpp"
#include "support/harness.hpp"

namespace veldo::test {
namespace {

// Returns the ContinueAt that f throws. If f returns normally, the failure is recorded but the
// test carries on with a default value; other exceptions pass through.
ContinueAt continued_from(const std::function<void()>& f) {
  try {
    f();
  } catch (const ContinueAt& to) {
    return to;
  }
  ADD_FAILURE() << "did not continue anywhere";
  return {};
}

TEST(StartUp, TrapOnScreenClearedBarMarkerThenTitle) {
  Simulation sim;
  Console& con = sim.con;
  const ContinueAt to = continued_from([&] { start_up(sim.program); });
  EXPECT_EQ(to.to, GraphPoint::TitleScreen);
  EXPECT_EQ(con.quit_trap_state(), Console::SourceState::On);
  EXPECT_EQ(con.timer_state(), Console::SourceState::Off);
  EXPECT_EQ(sim.program.values.bar_marker, std::string("\x11\xC4\xEF\xC4\x10"));
  EXPECT_TRUE(attr_is(con.screen(), 1, 1, 80, 7, 0));
}

TEST(QuitHandler, RoutesByBetweenSets) {
  struct Case {
    bool between_sets;
    GraphPoint to;
  };
  for (const Case c : {Case{false, GraphPoint::QuitPrompt}, Case{true, GraphPoint::CountdownSkippedRest}}) {
    Simulation sim;
    Console& con = sim.con;
    ProgramState& p = sim.program;
    p.values.between_sets = c.between_sets;
    // Differs from the 7 on 0 that start-up leaves, so a clear that reset the colours would show.
    con.set_colours(9, 15);
    con.print_text("something");
    EXPECT_EQ(continued_from([&] { quit_handler(p); }).to, c.to);
    EXPECT_FALSE(p.values.between_sets) << "the handler always leaves it lowered";
    EXPECT_EQ(row_trimmed(con.screen(), 1), "");
    EXPECT_TRUE(attr_is(con.screen(), 1, 1, 80, 9, 15)) << "cleared in the colours in force";
  }
}

TEST(QuitHandler, F1DuringATimerHandlerLeavesThroughTheControlLoop) {
  // The quit handler, delivered inside a timer handler, unwinds both to the control loop.
  Simulation sim;
  Console& con = sim.con;
  con.quit_trap_on([&] { quit_handler(sim.program); });
  // The handler starts at about 1 s and sleeps for 5 s, so F1 at 1.5 s lands inside the sleep.
  con.arm_timer(1, [&] {
    con.sleep_seconds(5);
    con.clear_screen();
  });
  con.timer_on();
  sim.host.press(at_seconds(1.5), f1());
  const ContinueAt to = continued_from([&] { con.idle(); });
  // The test plays the control loop's part: the console is told of the caught exception before its
  // states are read.
  con.continued();
  EXPECT_EQ(to.to, GraphPoint::QuitPrompt);
  // Stopped, not left suspended: a firing after F1 can never run the abandoned count.
  EXPECT_EQ(con.timer_state(), Console::SourceState::Off);
  EXPECT_EQ(con.quit_trap_state(), Console::SourceState::On);
}

}  // namespace
}  // namespace veldo::test
