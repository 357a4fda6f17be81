#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// Twenty sets with the shortest exercise and rest, so that every countdown starts with an
// empty tone queue and only its own set-number beeps can hold up its sirens.
TEST(Countdown, SetNumberBeepsAndTheSirenCutFromSet15) {
  WorkoutRun workout({20, 1, 1, 1, 10});
  ASSERT_TRUE(workout.run());
  for (int set = 1; set <= 20; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    const auto count = [&](int c) -> const Entry& { return workout.entry(GraphPoint::CountdownCount, c, set); };
    const Entry& exercise = workout.entry(GraphPoint::ExercisePhase, 0, set);
    const std::vector<ToneSpan> beeps = workout.tones_queued(count(9), count(8));
    EXPECT_EQ(count_cue(beeps, kSetNumberBeep), static_cast<std::size_t>(set));
    EXPECT_EQ(count_cue(beeps, kSetNumberGap), static_cast<std::size_t>(set));
    EXPECT_EQ(beeps.size(), 2u * static_cast<std::size_t>(set));
    for (int c = 8; c >= 4; --c) EXPECT_TRUE(workout.tones_queued(count(c), count(c - 1)).empty()) << c;

    // Glyphs 9 to 4 are always drawn, each standing until the next count begins.
    for (int c = 9; c >= 5; --c) EXPECT_EQ(which_glyph(count(c - 1).screen, 7, 25), c);
    EXPECT_EQ(which_glyph(count(3).screen, 7, 25), 4);
    const std::vector<ToneSpan> sirens[] = {workout.tones_queued(count(3), count(2)),
                                            workout.tones_queued(count(2), count(1)),
                                            workout.tones_queued(count(1), exercise)};
    if (set < 15) {
      EXPECT_EQ(which_glyph(count(2).screen, 7, 25), 3);
      EXPECT_EQ(which_glyph(count(1).screen, 7, 25), 2);
      EXPECT_EQ(which_glyph(exercise.screen, 7, 25), 1);
      for (const auto& siren : sirens) EXPECT_EQ(siren.size(), 63u);
    } else {
      // Each siren waits for room behind the beeps until the next firing cuts it short; its
      // glyph is never drawn and glyph 4 stays.
      EXPECT_EQ(which_glyph(count(2).screen, 7, 25), 4);
      EXPECT_EQ(which_glyph(count(1).screen, 7, 25), 4);
      EXPECT_EQ(which_glyph(exercise.screen, 7, 25), 4);
      for (const auto& siren : sirens) {
        EXPECT_GT(siren.size(), 0u);
        EXPECT_LT(siren.size(), 63u);
      }
      // The firings keep their period through the cut counts. Each is taken at the step after
      // the tone wait it came in, which ends when the tone sounding then ends (a set-number
      // beep is the longest): the exercise phase begins at the ninth, eight periods after
      // the first.
      const Cycles first = count(8).at;
      const auto near_firing = [&](const Entry& e, int firing) {
        const Cycles due = first + at_ticks(18 * (firing - 1));
        return e.at >= due && e.at <= due + cue_length(kSetNumberBeep);
      };
      for (int c = 8; c >= 1; --c) EXPECT_TRUE(near_firing(count(c), 9 - c)) << "count " << c;
      EXPECT_TRUE(near_firing(exercise, 9));
    }
  }
}

TEST(Countdown, SplitWorkoutsGetAnEvenNumberOfSetsAtTheFirstCountdown) {
  const struct {
    std::int16_t sets;
    bool split;
    std::int16_t total;
  } cases[] = {
      {1, true, 2}, {2, true, 2},      {3, true, 4},  {4, true, 4},
      {5, true, 6}, {999, true, 1000}, {3, false, 3}, {999, false, 999},
  };
  for (const auto& c : cases) {
    WorkoutRun workout({c.sets, 1, 1, 1, 10, c.split});
    workout.run_until(GraphPoint::ExercisePhase);
    const Entry& first_count = workout.entry(GraphPoint::CountdownCount, 9);
    EXPECT_EQ(first_count.values.settings.sets_total, c.total) << c.sets << (c.split ? " split" : " normal");
    EXPECT_EQ(first_count.values.settings.sets_remaining, c.total) << c.sets << (c.split ? " split" : " normal");
  }
}

TEST(Countdown, NoSetRemainingGoesToTheQuitPromptWithoutDrawing) {
  WorkoutRun workout({0, 1, 1, 1, 10});
  ASSERT_TRUE(workout.run());
  ASSERT_EQ(workout.entries.size(), 2u);
  EXPECT_EQ(workout.entries[0].point.to, GraphPoint::CountdownStart);
  const Entry& prompt = workout.entries[1];
  EXPECT_EQ(prompt.values.set_number, 0);
  EXPECT_FALSE(prompt.screen.cursor().visible);
  for (int row = 1; row <= kRows; ++row) EXPECT_TRUE(attr_is(prompt.screen, row, 1, 80, 7, 0)) << row;
  EXPECT_EQ(workout.con.tone_mode(), ToneMode::Background);
  EXPECT_TRUE(workout.tones().empty());
}

}  // namespace
}  // namespace veldo::test
