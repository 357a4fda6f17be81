/*
 * Runs the whole program on the simulated host up to the introduction and compares the screen
 * there, cell by cell, with an expected picture. finished_introduction builds that picture as a
 * list of spans, and both tests use it: one on the screen as first drawn, the other on a copy
 * taken after a run of keys that must have no effect. No key is pressed on the title, so its own
 * pauses and timer bring the introduction up, and the times used here must lie after that.
 */
#include "screens/introduction_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// The introduction is drawn when the title's timer fires.
const Cycles kIntroductionShown = at_seconds(12.5);

// Element i is expected on screen row i + 1, from column 1. The match is by cell, so spelling and
// spacing must equal what the screen draws.
const char* const kTextRows[] = {
    "The author of this program likes to exercise and lift weights but dislikes",
    "counting sets, repititions and pauses during power and negative movements.",
    "This program was created to eliminate this problem by providing both visual",
    "and audio counts for the user.",
    "Exercise counts for sets, reps, etc may be entered from either pre-selected",
    "or custom values entered by you.",
    "Program segments and sound identifiers follow:",
    "COUNTDOWN: 9 counts prior to exercise start. The set number is indicated by",
    "beeps at start of countdown. 3 short sirens at end of countdown indicate",
    "exercise is about to begin.",
    "EXERCISE: Beeps will sound for the count selected for the power movement.",
    "Higher pitched beeps will sound for the repition following every fourth",
    "rep. Buzzes will sound for the negative count selected. A siren indicates",
    "the set is completed.",
    "REST: Beeps will sound during the rest period each time a multiple of 10 is",
    "reached. For example 3 beeps equal about 30 seconds for the next set to begin.",
    "At the ten second mark, the program will return to countdown.",
};

std::vector<Span> finished_introduction() {
  std::vector<Span> spans;
  for (int i = 0; i < 17; ++i) spans.push_back({i + 1, 1, kTextRows[i], 7, 0});
  // The disclaimer box: a red panel over rows 18 to 23, columns 16 to 67.
  const std::string lines(48, '\xCD');
  // Spans are painted in order and a later one wins, so the empty panel has to come before the
  // texts laid over it. Its width is 2 + 48 + 2 = 52 cells, columns 16 to 67.
  spans.push_back({18, 16, " \xC9" + lines + "\xBB ", 15, 4});
  for (int row = 19; row <= 22; ++row) spans.push_back({row, 16, " \xBA" + std::string(48, ' ') + "\xBA ", 15, 4});
  spans.push_back({23, 16, " \xC8" + lines + "\xBC ", 15, 4});
  spans.push_back({19, 19, "DISCUSS ANY EXERCISE PROGRAM WITH YOUR DOCTOR.", 15, 4});
  spans.push_back({20, 19, "THIS PROGRAM IS NOT AN EXERCISE TRAINER, TUTOR", 15, 4});
  spans.push_back({21, 19, "OR ADVISOR. THIS PROGRAM OFFERS NO PROMISES,", 15, 4});
  spans.push_back({22, 19, "WARRANTIES OR GUARANTEES OF ANY KIND. ", 15, 4});
  spans.push_back({25, 1, "SPACE cont", 7, 0});
  return spans;
}

TEST(IntroductionScreen, FinishedScreenCellByCell) {
  SimRun run;
  run.host.stop_at(kIntroductionShown);
  EXPECT_FALSE(run.run_until());
  ASSERT_EQ(run.point_list().back(), GraphPoint::IntroductionScreen);
  const Screen& s = run.host.screen();
  EXPECT_TRUE(screen_matches(s, 7, 0, finished_introduction()));
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(s.cursor().row, 25);
  // The text "SPACE cont" fills columns 1 to 10, so the cursor rests just behind it.
  EXPECT_EQ(s.cursor().column, 11);
}

TEST(IntroductionScreen, OnlyTheSpaceBarLeavesIt) {
  SimRun run;
  // The backslash key is an ordinary key here: the quit trap is on.
  const Cycles done = type_keys(run.host, kIntroductionShown,
                                {key('a'), key('Q'), key(13), esc(), backslash(), down_arrow(), scan(scan::kUp),
                                 scan(scan::kLeft), scan(scan::kRight), key('2'), scan(scan::kF2), shift_alone()});
  std::optional<Screen> before_space;
  // The screen is copied at this moment because the run goes on to other screens before the checks
  // below.
  run.host.observe(done, [&](const SimHost& h) { before_space = h.screen(); });
  run.host.press(done + at_seconds(0.1), space());
  EXPECT_FALSE(run.run_until());
  ASSERT_TRUE(before_space);
  EXPECT_TRUE(screen_matches(*before_space, 7, 0, finished_introduction()));
  const Entry* prompt = run.last(GraphPoint::QuitPrompt);
  ASSERT_TRUE(prompt);
  // The prompt is entered at the very time of the press, so the space bar acts at once.
  EXPECT_EQ(prompt->at, done + at_seconds(0.1));
  const std::vector<GraphPoint> points = run.point_list();
  EXPECT_EQ(points.back(), GraphPoint::PresetSelection);
  EXPECT_EQ(std::count(points.begin(), points.end(), GraphPoint::QuitPrompt), 1);
}

}  // namespace
}  // namespace veldo::test
