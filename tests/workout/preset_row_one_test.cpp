// A whole workout of preset row 1 (4 sets of 10 repetitions, power 3, return 1, rest 90),
// checked by the points it passes, its tone log and its screens. Its tones are written out in
// hertz and steps, not by their cue names, so that it holds the named cues to what is heard.
#include <gtest/gtest.h>

#include <vector>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

constexpr int kSets = 4;
constexpr int kReps = 10;
constexpr int kRest = 90;

// Ticks from the start of a countdown to each of its counts. Counts 9 to 4 last one second
// (18 ticks). Counts 3, 2 and 1 first play a siren, which returns when its 24th tone has
// ended, 307 steps (9.6 ticks) on; the second counted from there ends 27 ticks after the
// count began.
constexpr std::int64_t kCountAt[] = {0, 162, 135, 108, 90, 72, 54, 36, 18, 0};  // by count
constexpr std::int64_t kCountdownTicks = 189;
constexpr std::int64_t kRepetitionTicks = 90;  // power 3 + return 1 + the silent count, 18 each
// The set-end siren returns when its 24th tone has ended.
constexpr std::int64_t kSetEndSirenReturnSteps = 329;
// Count 90 is drawn once its 18 beep tones have found room behind the siren, 453 steps after
// the set end; its second ends on the 32nd tick after the set end.
constexpr std::int64_t kFirstRestCountTicks = 32;
constexpr std::int64_t kRestTicks = kFirstRestCountTicks + 18 * (kRest - 10);

struct Expected {
  GraphPoint point;
  int arg;
  Cycles at;
};

std::vector<Expected> expected_points() {
  std::vector<Expected> out;
  Cycles countdown{};
  for (int set = 1; set <= kSets; ++set) {
    out.push_back({GraphPoint::CountdownStart, 0, countdown});
    for (int count = 9; count >= 1; --count)
      out.push_back({GraphPoint::CountdownCount, count, countdown + at_ticks(kCountAt[count])});
    const Cycles exercise = countdown + at_ticks(kCountdownTicks);
    out.push_back({GraphPoint::ExercisePhase, 0, exercise});
    for (int n = 1; n <= kReps; ++n) {
      const Cycles rep = exercise + at_ticks(kRepetitionTicks * (n - 1));
      out.push_back({GraphPoint::RepetitionStart, n, rep});
      out.push_back({GraphPoint::ReturnStart, n, rep + at_ticks(3 * 18)});
      out.push_back({GraphPoint::RepetitionEnd, n, rep + at_ticks(5 * 18)});
    }
    const Cycles set_end = exercise + at_ticks(kRepetitionTicks * kReps);
    out.push_back({GraphPoint::SetEnd, 0, set_end});
    if (set == kSets) {
      out.push_back({GraphPoint::QuitPrompt, 0, set_end + tone_steps(kSetEndSirenReturnSteps)});
      break;
    }
    out.push_back({GraphPoint::RestPhase, 0, set_end + tone_steps(kSetEndSirenReturnSteps)});
    out.push_back({GraphPoint::RestCount, kRest, set_end + tone_steps(kSetEndSirenReturnSteps)});
    for (int m = kRest - 1; m >= 10; --m)
      out.push_back({GraphPoint::RestCount, m, set_end + at_ticks(kFirstRestCountTicks + 18 * (kRest - 1 - m))});
    countdown = set_end + at_ticks(kRestTicks);
    out.push_back({GraphPoint::RestEnd, 0, countdown});
  }
  return out;
}

struct PresetRowOne : testing::Test {
  WorkoutRun workout{kPresetRowOne};
  void SetUp() override { ASSERT_TRUE(workout.run()); }
};

TEST_F(PresetRowOne, PassesEveryPointAtItsTime) {
  const std::vector<Expected> want = expected_points();
  const std::vector<Entry>& got = workout.entries;
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].point.to, want[i].point) << "entry " << i;
    EXPECT_EQ(got[i].point.arg, want[i].arg) << "entry " << i;
    EXPECT_EQ(got[i].at, want[i].at) << "entry " << i << " at tick " << seconds_of(got[i].at) * 18.2065 << ", wanted "
                                     << seconds_of(want[i].at) * 18.2065;
  }
}

bool is_siren_tone(const ToneSpan& t) { return t.frequency >= 400 && t.frequency <= 900; }

TEST_F(PresetRowOne, PlaysEveryBeepAndBuzzAtItsTime) {
  std::vector<ToneSpan> want;
  const auto tone = [&](Cycles at, int hz, std::int64_t length) { want.push_back({at, at + tone_steps(length), hz}); };
  for (int set = 1; set <= kSets; ++set) {
    const Entry& countdown = workout.entry(GraphPoint::CountdownStart, 0, set);
    for (int beep = 0; beep < set; ++beep) {
      tone(countdown.at + tone_steps(264 * beep), 2200, 165);
      tone(countdown.at + tone_steps(264 * beep + 165), 32200, 99);
    }
    const Cycles exercise = countdown.at + at_ticks(kCountdownTicks);
    for (int n = 1; n <= kReps; ++n) {
      const Cycles rep = exercise + at_ticks(kRepetitionTicks * (n - 1));
      for (int i = 1; i <= 3; ++i) tone(rep + at_ticks(18 * i), n == 5 || n == 9 ? 3000 : 1100, 165);
      tone(rep + at_ticks(4 * 18), 70, 165);
    }
    if (set == kSets) break;
    const Cycles set_end = exercise + at_ticks(kRepetitionTicks * kReps);
    for (int m = kRest; m >= 20; m -= 10) {
      // The beeps of 90 are queued behind the set-end siren (759 steps).
      Cycles at =
          m == kRest ? set_end + tone_steps(759) : set_end + at_ticks(kFirstRestCountTicks + 18 * (kRest - 1 - m));
      for (int beep = 0; beep < m / 10; ++beep) {
        tone(at, 3200, 99);
        tone(at + tone_steps(99), 32000, 99);
        at += tone_steps(198);
      }
    }
  }
  std::vector<ToneSpan> got;
  for (const ToneSpan& t : workout.tones())
    if (!is_siren_tone(t)) got.push_back(t);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "cue " << i << ": " << got[i].frequency << " Hz at " << seconds_of(got[i].start)
                               << " s for " << tone_steps_of(got[i]) << " steps; wanted " << want[i].frequency
                               << " Hz at " << seconds_of(want[i].start) << " s for " << tone_steps_of(want[i]);
}

TEST_F(PresetRowOne, SoundsWholeSirensOnCounts3To1AndAtEverySetEnd) {
  struct Siren {
    Cycles at;
    int first_hz;
    std::int64_t steps;
  };
  std::vector<Siren> want;
  for (int set = 1; set <= kSets; ++set) {
    for (int count : {3, 2, 1}) want.push_back({workout.entry(GraphPoint::CountdownCount, count, set).at, 800, 672});
    want.push_back({workout.entry(GraphPoint::SetEnd, 0, set).at, 400, 759});
  }
  std::vector<ToneSpan> siren_tones;
  for (const ToneSpan& t : workout.tones())
    if (is_siren_tone(t)) siren_tones.push_back(t);
  ASSERT_EQ(siren_tones.size(), 63 * want.size());
  for (std::size_t s = 0; s < want.size(); ++s) {
    const ToneSpan* tones = &siren_tones[63 * s];
    EXPECT_EQ(tones[0].start, want[s].at) << "siren " << s;
    EXPECT_EQ(tones[0].frequency, want[s].first_hz) << "siren " << s;
    EXPECT_EQ(tones[62].end - tones[0].start, tone_steps(want[s].steps)) << "siren " << s << " sounds without a gap";
  }
}

TEST_F(PresetRowOne, CountdownScreen) {
  // Count 9 of set 1 as it stands until count 8 begins.
  const Screen& s = workout.entry(GraphPoint::CountdownCount, 8).screen;
  EXPECT_EQ(row_text(s, 1, 1, 57), " \xC9" + std::string(53, '\xCD') + "\xBB ");
  EXPECT_EQ(row_text(s, 2, 3, 47), " COUNT DOWN to start of exercise -  F1 exits ");
  EXPECT_TRUE(attr_is(s, 2, 3, 37, 15, 8));
  EXPECT_TRUE(attr_is(s, 2, 38, 40, 14, 4));
  EXPECT_TRUE(attr_is(s, 2, 41, 47, 7, 0));
  EXPECT_TRUE(glyph_at(s, 9, 7, 25));
  for (int row = 7; row <= 22; ++row) EXPECT_TRUE(attr_is(s, row, 25, 42, 14, 4)) << row;
  EXPECT_EQ(row_trimmed(s, 24), "");
  EXPECT_TRUE(attr_is(s, 24, 1, 80, 15, 4));
  EXPECT_FALSE(s.cursor().visible);
  // The exercise phase begins while glyph 1 is still on the screen.
  EXPECT_TRUE(glyph_at(workout.entry(GraphPoint::ExercisePhase).screen, 1, 7, 25));
}

TEST_F(PresetRowOne, ExerciseScreen) {
  // After the last power count of repetition 1: the bar stands three steps up.
  const Screen& power = workout.entry(GraphPoint::ReturnStart, 1).screen;
  EXPECT_EQ(row_text(power, 2, 22, 56), " SET  1 of  4  - 10 REPS  F1 exits ");
  EXPECT_TRUE(attr_is(power, 2, 22, 46, 15, 8));
  EXPECT_EQ(row_text(power, 1, 20, 62), " \xC9" + std::string(39, '\xCD') + "\xBB ");
  EXPECT_TRUE(big_number_at(power, 1, 6, 13));
  for (int row = 6; row <= 21; ++row) EXPECT_TRUE(attr_is(power, row, 13, 66, 15, 4)) << row;
  EXPECT_EQ(bar_track(power, 2), track_with_marker_at(17));
  EXPECT_EQ(bar_track(power, 74), track_with_marker_at(17));
  EXPECT_TRUE(attr_is(power, 17, 2, 6, 2, 0));
  EXPECT_EQ(power.foreground(), 10);
  EXPECT_EQ(power.background(), 1);

  // After the silent count: the number has turned yellow on green, the marker has fallen
  // two steps and the shaft below it is still there.
  const Screen& back = workout.entry(GraphPoint::RepetitionEnd, 1).screen;
  EXPECT_TRUE(big_number_at(back, 1, 6, 13));
  for (int row = 6; row <= 21; ++row) EXPECT_TRUE(attr_is(back, row, 13, 66, 14, 2)) << row;
  EXPECT_EQ(bar_track(back, 2), track_with_marker_at(21));
  EXPECT_EQ(bar_track(back, 74), track_with_marker_at(21));

  // The repetition end empties both tracks, row 25 included.
  const Screen& next = workout.entry(GraphPoint::RepetitionStart, 2).screen;
  EXPECT_EQ(bar_track(next, 2), std::string(kRows, ' '));
  EXPECT_EQ(bar_track(next, 74), std::string(kRows, ' '));
  EXPECT_TRUE(big_number_at(workout.entry(GraphPoint::ReturnStart, 10).screen, 10, 6, 13));
}

TEST_F(PresetRowOne, RestScreenAndCompletionLines) {
  const Screen& s = workout.entry(GraphPoint::RestCount, 89).screen;
  EXPECT_EQ(row_text(s, 2, 3, 30), "  90  SECOND REST  F1 exits ");
  EXPECT_TRUE(attr_is(s, 2, 3, 20, 15, 8));
  EXPECT_TRUE(big_number_at(s, 90, 7, 11));
  for (int row = 7; row <= 22; ++row) EXPECT_TRUE(attr_is(s, row, 11, 64, 9, 15)) << row;
  EXPECT_EQ(row_text(s, 23, 8, 68), " \xC8" + std::string(57, '\xCD') + "\xBC ");
  EXPECT_TRUE(attr_is(s, 25, 3, 47, 15, 4));
  EXPECT_TRUE(big_number_at(workout.entry(GraphPoint::RestCount, 49).screen, 50, 7, 11));
  EXPECT_TRUE(big_number_at(workout.entry(GraphPoint::RestEnd).screen, 10, 7, 11));

  for (int set = 1; set < kSets; ++set)
    EXPECT_EQ(row_trimmed(workout.entry(GraphPoint::RestCount, 89, set).screen, 25),
              "  Completed " + std::to_string(set) + " of 4 sets ( 10 reps   - 3  /  1 )");
  // After the last set: the siren on a black screen, no completion line.
  EXPECT_EQ(workout.entries_of(GraphPoint::RestPhase).size(), 3u);
  const Screen& last = workout.entries.back().screen;
  for (int row = 1; row <= kRows; ++row) EXPECT_EQ(row_trimmed(last, row), "") << row;
}

}  // namespace
}  // namespace veldo::test
