/*
 * Checks the two ways the quit prompt behaves, which depend on preset_seen: at 0 it draws its
 * frame and passes on, at 9 it asks and waits for a key. Most tests run the point by itself
 * through Prompt, which first sets up leftovers of a split workout that the point must clear. The
 * last test goes through the whole program, to show that quitting also ends the run as a whole.
 */
#include "screens/quit_prompt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// The frame on a screen cleared in 2 on 15.
std::vector<Span> prompt_frame() {
  // Each frame row is 2 + 36 + 2 = 40 cells wide, columns 18 to 57, and the inside runs from
  // column 20 to 55.
  const std::string lines(36, '\xCD');
  std::vector<Span> spans = {{12, 18, " \xC9" + lines + "\xBB ", 2, 15}};
  for (int row = 13; row <= 15; ++row) spans.push_back({row, 18, " \xBA" + std::string(36, ' ') + "\xBA ", 2, 15});
  spans.push_back({16, 18, " \xC8" + lines + "\xBC ", 2, 15});
  return spans;
}

std::vector<Span> prompt_question() {
  std::vector<Span> spans = prompt_frame();
  // The four texts join up over columns 21 to 54, which leaves one blank of the frame's inside at
  // either end.
  spans.push_back({14, 21, " F1", 14, 4});
  spans.push_back({14, 24, " exits program ", 7, 0});
  spans.push_back({14, 39, "SPACE", 14, 4});
  spans.push_back({14, 44, " continues ", 7, 0});
  return spans;
}

// A prompt reached after a split workout, with a timer still running.
struct Prompt : GraphPointRun {
  explicit Prompt(int preset_seen) {
    // These values differ from their reset state on purpose; otherwise expect_reset would pass
    // even if the point cleared nothing.
    program.values.preset_seen = static_cast<std::int16_t>(preset_seen);
    program.values.settings.split_mark = "\xFB";
    program.values.sets_evened = true;
    program.values.second_side = true;
    con.arm_timer(1, [] {});
    con.timer_on();
  }
  void expect_reset() const {
    EXPECT_EQ(program.values.settings.split_mark, "");
    EXPECT_FALSE(program.values.sets_evened);
    EXPECT_FALSE(program.values.second_side);
    EXPECT_EQ(con.timer_state(), Console::SourceState::Off);
  }
};

TEST(QuitPrompt, FirstArrivalDrawsTheFrameAndPassesOnWithoutReadingAKey) {
  Prompt p(0);
  p.host.press(Cycles{0}, key('a'));
  p.run(GraphPoint::QuitPrompt);
  EXPECT_TRUE(p.continued_at(GraphPoint::PresetSelection));
  EXPECT_TRUE(screen_matches(p.screen(), 2, 15, prompt_frame()));
  // The key pressed at time zero is still in the buffer, which proves that the point did not read
  // it.
  EXPECT_EQ(p.con.keys_waiting(), 1u);
  EXPECT_TRUE(p.screen().cursor().visible);
  p.expect_reset();
}

TEST(QuitPrompt, LaterArrivalsAskAndWait) {
  Prompt p(9);
  // The empty observer keeps simulated time going to 30 seconds, so a prompt that gave up waiting
  // before then would be noticed.
  p.host.observe(at_seconds(30), [](const SimHost&) {});
  p.run(GraphPoint::QuitPrompt);
  ASSERT_TRUE(p.waiting());
  EXPECT_TRUE(screen_matches(p.host.screen(), 2, 15, prompt_question()));
  EXPECT_TRUE(p.screen().cursor().visible);
  EXPECT_EQ(p.screen().cursor().row, 14);
  EXPECT_EQ(p.screen().cursor().column, 20);
  EXPECT_EQ(p.con.quit_trap_state(), Console::SourceState::Off);
  p.expect_reset();
}

TEST(QuitPrompt, TheQuitKeyTextEndsTheProgramOnABlackScreen) {
  for (const KeyPress& answer : {f1(), backslash()}) {
    SCOPED_TRACE(answer.kind == KeyPress::Kind::QuitKey ? "F1" : "backslash");
    Prompt p(9);
    p.host.press(at_seconds(1), answer);
    p.run(GraphPoint::QuitPrompt);
    ASSERT_EQ(p.status, 0);
    EXPECT_TRUE(screen_matches(p.screen(), 7, 0, {}));
    EXPECT_EQ(p.screen().cursor(), (Cursor{1, 1, true}));
  }
}

TEST(QuitPrompt, EveryOtherKeyContinuesWithTheTrapOff) {
  // The letters q and Y are here because they must not count as a yes to quitting.
  const KeyPress answers[] = {space(), key(13), esc(), key('q'), key('Y'), down_arrow(), scan(scan::kF2), key('2')};
  for (const KeyPress& answer : answers) {
    SCOPED_TRACE(answer.text);
    Prompt p(9);
    p.host.press(at_seconds(1), answer);
    p.run(GraphPoint::QuitPrompt);
    EXPECT_TRUE(p.continued_at(GraphPoint::PresetSelection));
    EXPECT_EQ(p.con.quit_trap_state(), Console::SourceState::Off);
    // Unlike on the first arrival, the answer is taken out of the buffer, so the next screen does
    // not see it.
    EXPECT_EQ(p.con.keys_waiting(), 0u);
  }
}

TEST(QuitPrompt, AKeyAlreadyWaitingIsTheAnswer) {
  Prompt p(9);
  p.host.press(Cycles{0}, key('\\'));
  p.run(GraphPoint::QuitPrompt);
  EXPECT_EQ(p.status, 0);
}

TEST(QuitPrompt, EndsTheWholeProgramWithStatusZero) {
  SimRun run;
  run.host.press(at_seconds(kF1OnTitle), f1());
  type_keys(run.host, on_preset_screen(), {backslash(), f1()});
  EXPECT_FALSE(run.run_until());
  EXPECT_EQ(run.status, 0);
  // Needed because run_until returns false both when the program ends and when the simulation
  // stops it; here it must have ended by itself.
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.point_list(), (std::vector<GraphPoint>{GraphPoint::TitleScreen, GraphPoint::QuitPrompt,
                                                       GraphPoint::PresetSelection, GraphPoint::QuitPrompt}));
  EXPECT_TRUE(screen_matches(run.host.screen(), 7, 0, {}));
}

}  // namespace
}  // namespace veldo::test
