#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

std::vector<int> args_of(const std::vector<Entry>& entries) {
  std::vector<int> out;
  for (const Entry& e : entries) out.push_back(e.point.arg);
  return out;
}

std::size_t count_hz(const std::vector<ToneSpan>& tones, int hz, std::int64_t length) {
  return static_cast<std::size_t>(std::count_if(
      tones.begin(), tones.end(), [&](const ToneSpan& t) { return t.frequency == hz && tone_steps_of(t) == length; }));
}

TEST(SplitSet, ThreeSetsBecomeFourEachRunOnBothSides) {
  WorkoutRun workout({3, 5, 2, 1, 12, true});
  ASSERT_TRUE(workout.run());

  const std::vector<Entry> counts = workout.entries_of(GraphPoint::CountdownCount, 9);
  std::vector<int> set_numbers;
  for (const Entry& e : counts) {
    set_numbers.push_back(e.values.set_number);
    EXPECT_EQ(e.values.settings.sets_total, 4);  // evened once, at the first countdown
  }
  EXPECT_EQ(set_numbers, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
  // The second side beeps the same set number again.
  EXPECT_EQ(workout.tones_queued(counts[3], workout.entry(GraphPoint::CountdownCount, 8, 4)).size(), 4u);

  // A siren only after the second side; rests only between sets.
  EXPECT_EQ(count_hz(workout.tones(), 400, 13), 2u * 4);  // the set-end siren begins and ends each rise at 400 Hz
  EXPECT_EQ(workout.entries_of(GraphPoint::RestPhase).size(), 3u);
  const std::vector<Entry> points = workout.entries;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].point.to == GraphPoint::SetEnd && !points[i].values.second_side) {
      EXPECT_EQ(points[i + 1].point.to, GraphPoint::CountdownStart) << "entry " << i;
    }
  }

  // Each side counts its repetitions from 1, with the higher beep on repetition 5.
  EXPECT_EQ(workout.entries_of(GraphPoint::RepetitionStart).size(), 8u * 5);
  EXPECT_EQ(workout.entries_of(GraphPoint::RepetitionStart, 1).size(), 8u);
  EXPECT_EQ(count_cue(workout.tones(), kHighBeep), 8u * 2);

  EXPECT_EQ(row_text(workout.entry(GraphPoint::RepetitionStart, 1).screen, 2, 22, 58),
            " SET  1 of  4  - 5 REPS * 2 F1 exits ");
  EXPECT_EQ(row_text(workout.entry(GraphPoint::RepetitionStart, 1, 8).screen, 2, 22, 58),
            " SET  4 of  4  - 5 REPS * 2 F1 exits ");
  for (int set = 1; set <= 3; ++set)
    EXPECT_EQ(row_trimmed(workout.entry(GraphPoint::RestCount, 11, set).screen, 25),
              "  Completed " + std::to_string(set) + " of 4 sets ( 5 reps * 2  - 2  /  1 )");
}

TEST(SplitSet, AHeadingTooLongForItsFrameRunsOverTheBorder) {
  WorkoutRun workout({10, 10, 1, 1, 10, true});
  ASSERT_TRUE(workout.run());
  const Screen& s = workout.entry(GraphPoint::RepetitionStart, 2, 19).screen;  // set 10, first side
  EXPECT_EQ(row_text(s, 2, 20, 62), " \xBA SET  10 of  10  - 10 REPS * 2 F1 exits  ");
  EXPECT_EQ(s.cell(1, 61).ch, 0xBB);  // the border above and below still ends in column 61
  EXPECT_EQ(s.cell(3, 61).ch, 0xBC);
  EXPECT_TRUE(attr_is(s, 2, 55, 61, 7, 0));
}

TEST(RestPhase, RestTenIsOneSilentCount) {
  WorkoutRun workout({2, 1, 1, 1, 10});
  ASSERT_TRUE(workout.run());
  EXPECT_EQ(args_of(workout.entries_of(GraphPoint::RestCount)), std::vector<int>{10});
  const Entry& count = workout.entry(GraphPoint::RestCount, 10);
  const Entry& end = workout.entry(GraphPoint::RestEnd);
  EXPECT_TRUE(workout.tones_queued(count, end).empty());
  EXPECT_EQ(count_cue(workout.tones(), kRestBeep), 0u);
  // One second from its drawing: 18 ticks, the first of them cut short.
  EXPECT_GT(end.at - count.at, at_ticks(17));
  EXPECT_LE(end.at - count.at, at_ticks(18));
  EXPECT_TRUE(big_number_at(end.screen, 10, 7, 11));
  EXPECT_EQ(row_text(end.screen, 2, 3, 30), "  10  SECOND REST  F1 exits ");
  // The rest end lowers the sets remaining, and the next countdown raises the set number.
  EXPECT_EQ(end.values.settings.sets_remaining, 2);
  EXPECT_EQ(workout.entry(GraphPoint::CountdownCount, 9, 2).values.settings.sets_remaining, 1);
  EXPECT_EQ(workout.entry(GraphPoint::CountdownCount, 9, 2).values.set_number, 2);
}

TEST(RestPhase, TensBeepsAtEveryMultipleOfTenFromTwenty) {
  WorkoutRun workout({2, 1, 1, 1, 120});
  ASSERT_TRUE(workout.run());
  const std::vector<Entry> counts = workout.entries_of(GraphPoint::RestCount);
  ASSERT_EQ(counts.size(), 111u);
  for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
    const int m = counts[i].point.arg;
    const std::vector<ToneSpan> tones = workout.tones_queued(counts[i], counts[i + 1]);
    const std::size_t beeps = m % 10 == 0 && m >= 20 ? static_cast<std::size_t>(m / 10) : 0;
    EXPECT_EQ(count_cue(tones, kRestBeep), beeps) << m;
    EXPECT_EQ(count_cue(tones, kRestGap), beeps) << m;
    EXPECT_EQ(tones.size(), 2 * beeps) << m;
    EXPECT_TRUE(big_number_at(counts[i + 1].screen, m, 7, 11)) << m;
  }
}

// The 40 beeps of count 400 are 80 tones, 41 more than the tone queue holds: the count is
// drawn when the 41st has ended and the last has found room, and no firing cuts it short.
TEST(RestPhase, ACountIsDrawnOnceItsLastBeepIsQueued) {
  WorkoutRun workout({2, 1, 1, 1, 401});
  ASSERT_TRUE(workout.run());
  const Entry& count = workout.entry(GraphPoint::RestCount, 400);
  const Entry& next = workout.entry(GraphPoint::RestCount, 399);
  EXPECT_EQ(workout.tones_queued(count, next).size(), 80u);
  EXPECT_TRUE(big_number_at(next.screen, 400, 7, 11));
  // Drawn 41 gap and beep tones (99 steps each) after the count began, on tick 126.8; its
  // second ends on tick 144.
  EXPECT_EQ(next.at - count.at, at_ticks(144));
  EXPECT_EQ(workout.entries_of(GraphPoint::RestCount).size(), 401u - 9u);
}

}  // namespace
}  // namespace veldo::test
