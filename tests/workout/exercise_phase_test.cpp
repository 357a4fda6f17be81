#include <gtest/gtest.h>

#include <algorithm>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// One repetition for each pair of power and return counts: where the bar stands, what each
// firing plays, and how long each half lasts.
TEST(ExercisePhase, BarBeepsAndBuzzesForEachPowerAndReturnCount) {
  const struct {
    std::int16_t power, ret;
    int marker_after_return;
  } cases[] = {
      {1, 1, 25}, {3, 1, 21}, {2, 2, 25}, {1, 3, 25}, {9, 1, 9}, {9, 9, 25}, {4, 2, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("power " + std::to_string(c.power) + " return " + std::to_string(c.ret));
    WorkoutRun workout({1, 2, c.power, c.ret, 10});
    ASSERT_TRUE(workout.run());
    const Entry& start = workout.entry(GraphPoint::RepetitionStart, 1);
    const Entry& back = workout.entry(GraphPoint::ReturnStart, 1);
    const Entry& end = workout.entry(GraphPoint::RepetitionEnd, 1);

    // The last power count leaves the marker 2 rows up per count, the shaft below it.
    EXPECT_EQ(bar_track(back.screen, 2), track_with_marker_at(23 - 2 * c.power));
    EXPECT_EQ(bar_track(back.screen, 74), track_with_marker_at(23 - 2 * c.power));
    // The return counts, and the silent one after them, lower it 2 rows each until it has
    // left the tracks for row 25.
    EXPECT_EQ(bar_track(end.screen, 2), track_with_marker_at(c.marker_after_return));
    EXPECT_EQ(bar_track(end.screen, 74), track_with_marker_at(c.marker_after_return));
    // The repetition end empties the tracks down to row 25.
    const Entry& next = workout.entry(GraphPoint::RepetitionStart, 2);
    EXPECT_EQ(bar_track(next.screen, 2), std::string(kRows, ' '));
    EXPECT_EQ(bar_track(next.screen, 74), std::string(kRows, ' '));

    EXPECT_EQ(back.at - start.at, at_ticks(18 * c.power));
    EXPECT_EQ(end.at - back.at, at_ticks(18 * (c.ret + 1)));
    std::vector<ToneSpan> want;
    for (int i = 1; i <= c.power; ++i)
      want.push_back(
          {start.at + at_ticks(18 * i), start.at + at_ticks(18 * i) + cue_length(kPowerBeep), kPowerBeep.frequency});
    for (int i = 1; i <= c.ret; ++i)
      want.push_back(
          {back.at + at_ticks(18 * i), back.at + at_ticks(18 * i) + cue_length(kReturnBuzz), kReturnBuzz.frequency});
    EXPECT_EQ(workout.tones_queued(start, next), want);
  }
}

TEST(ExercisePhase, HigherBeepOnRepetitions5To17InStepsOfFour) {
  WorkoutRun workout({1, 22, 1, 1, 10});
  ASSERT_TRUE(workout.run());
  for (int n = 1; n <= 22; ++n) {
    const std::vector<ToneSpan> tones =
        workout.tones_queued(workout.entry(GraphPoint::RepetitionStart, n), workout.entry(GraphPoint::ReturnStart, n));
    ASSERT_EQ(tones.size(), 1u) << n;
    EXPECT_TRUE(is_cue(tones[0], n == 5 || n == 9 || n == 13 || n == 17 ? kHighBeep : kPowerBeep)) << n;
  }
}

TEST(ExercisePhase, StartsInForegroundAndDrawsTheRepetitionNumber) {
  WorkoutRun workout({1, 7, 1, 1, 10});
  ASSERT_TRUE(workout.run());
  const Entry& first = workout.entry(GraphPoint::RepetitionStart, 1);
  EXPECT_FALSE(first.values.between_sets);
  EXPECT_TRUE(big_number_at(workout.entry(GraphPoint::ReturnStart, 7).screen, 7, 6, 13));  // 007
  // Every tone of the phase starts after the one before it has ended.
  const std::vector<ToneSpan> tones = workout.tones_queued(first, workout.entry(GraphPoint::SetEnd));
  for (std::size_t i = 1; i < tones.size(); ++i) EXPECT_GE(tones[i].start, tones[i - 1].end);
  for (int row = 1; row <= 24; ++row) {
    EXPECT_TRUE(attr_is(first.screen, row, 2, 6, 7, 0)) << row;  // black strips
    EXPECT_TRUE(attr_is(first.screen, row, 74, 78, 7, 0)) << row;
  }
  EXPECT_TRUE(attr_is(first.screen, 10, 7, 10, 15, 4));  // red between the strip and the frame
}

}  // namespace
}  // namespace veldo::test
