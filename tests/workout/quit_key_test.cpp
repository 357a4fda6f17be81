// F1 while a workout runs: where the quit handler leads from each phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// Sets, repetitions, power, return and rest, in that order. With three sets, a skip out of the
// second countdown still has a set to go to, while one out of the third has none.
constexpr WorkoutPlan kNormal{3, 2, 2, 1, 20};
// Both sides of set 1 run before the rest, so the second countdown and the second exercise in the
// log belong to side two of set 1.
constexpr WorkoutPlan kSplit{2, 1, 1, 1, 12, true};

TEST(QuitKey, LeadsFromEachPhaseWhereTheBetweenSetsFlagSays) {
  const struct {
    const char* phase;
    WorkoutPlan plan;
    GraphPoint point;  // F1 `delay` after the `nth` entry of this point
    int arg;
    int nth;
    Cycles delay;
    bool skips_a_set;
    int next_set;  // at the next countdown; 0: the quit prompt follows
    int remaining;
    // They tell which drawing the press interrupted. The first firing of a half comes 18 ticks in,
    // so a press at 5 ticks finds the colours from before it (6 on 0) and one at 20 ticks those it
    // set (10 on 1).
    int cleared_fg, cleared_bg;  // the colours in force when F1 came
  } cases[] = {
      {"first countdown", kNormal, GraphPoint::CountdownCount, 5, 1, at_ticks(3), false, 0, 0, 14, 4},
      {"power half, before its first firing", kNormal, GraphPoint::RepetitionStart, 2, 1, at_ticks(5), false, 0, 0, 6,
       0},
      {"power half, after a firing", kNormal, GraphPoint::RepetitionStart, 1, 1, at_ticks(20), false, 0, 0, 10, 1},
      {"return half, before its first firing", kNormal, GraphPoint::ReturnStart, 1, 2, at_ticks(5), false, 0, 0, 7, 0},
      {"return half of set 2, after a firing", kNormal, GraphPoint::ReturnStart, 2, 2, at_ticks(20), false, 0, 0, 2, 0},
      {"rest", kNormal, GraphPoint::RestCount, 15, 1, at_ticks(2), true, 2, 2, 9, 15},
      {"set-end siren, not the last", kNormal, GraphPoint::SetEnd, 0, 1, tone_steps(100), true, 2, 2, 2, 0},
      {"set-end siren of the last set", kNormal, GraphPoint::SetEnd, 0, 3, tone_steps(100), true, 0, 0, 2, 0},
      {"countdown after a rest", kNormal, GraphPoint::CountdownCount, 6, 2, at_ticks(2), true, 3, 1, 14, 4},
      {"countdown of the last set, after a rest", kNormal, GraphPoint::CountdownCount, 6, 3, at_ticks(2), true, 0, 0,
       14, 4},
      {"countdown of a second side", kSplit, GraphPoint::CountdownCount, 5, 2, at_ticks(2), false, 0, 0, 14, 4},
      {"exercise of a second side", kSplit, GraphPoint::RepetitionStart, 1, 2, at_ticks(5), false, 0, 0, 6, 0},
      {"rest of a split set", kSplit, GraphPoint::RestCount, 11, 1, at_ticks(2), true, 2, 1, 9, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    WorkoutRun workout(c.plan);
    workout.press_after(c.point, c.arg, c.nth, c.delay, f1());
    ASSERT_TRUE(workout.run());
    const Cycles pressed = workout.entry(c.point, c.arg, c.nth).at + c.delay;
    const std::vector<Entry>& entries = workout.entries;
    // Entries are logged in time order, so the first one not earlier than the press is where the
    // quit handler led.
    const auto after = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.at >= pressed; });
    ASSERT_NE(after, entries.end());
    EXPECT_EQ(after->point.to, c.skips_a_set ? GraphPoint::CountdownSkippedRest : GraphPoint::QuitPrompt);
    EXPECT_LE(after->at, pressed + tone_steps(16));  // at once, or after the siren tone it came in
    // Each cell must be blank and carry the colours in force at the press, which shows that the
    // handler clears the screen without choosing colours of its own.
    for (int row = 1; row <= kRows; ++row) {
      EXPECT_EQ(row_trimmed(after->screen, row), "") << row;
      EXPECT_TRUE(attr_is(after->screen, row, 1, kColumns, c.cleared_fg, c.cleared_bg)) << row;
    }
    if (!c.skips_a_set) continue;
    // Guards the reads of after[1] below, which would run past the log if nothing followed the
    // skip.
    ASSERT_NE(after + 1, entries.end());
    // No set is left to skip to, so the skipped rest leads straight on to the quit prompt.
    if (c.next_set == 0) {
      EXPECT_EQ(after[1].point.to, GraphPoint::QuitPrompt);
      continue;
    }
    EXPECT_EQ(after[1].point.to, GraphPoint::CountdownCount);
    EXPECT_EQ(after[1].point.arg, 9);
    // Both values are read at count 9, where they have settled. In the three-set plan, a skip out
    // of the first rest gives set 2 with 2 remaining.
    EXPECT_EQ(after[1].values.set_number, c.next_set);
    EXPECT_EQ(after[1].values.settings.sets_remaining, c.remaining);
    EXPECT_FALSE(after[1].values.second_side);
  }
}

// Long workouts with F1 pressed at random moments, now and then twice in quick succession.
TEST(QuitKey, RandomPressesNeverRunMoreSetsThanTheTotal) {
  // The fixed seed repeats the same plans and presses with a given standard library, so the run
  // number in a failure trace is enough to find it again.
  std::mt19937 rng(20240611);
  const auto between = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  int skips = 0;
  for (int run = 0; run < 300; ++run) {
    const WorkoutPlan plan{static_cast<std::int16_t>(between(1, 7)),   static_cast<std::int16_t>(between(1, 3)),
                           static_cast<std::int16_t>(between(1, 3)),   static_cast<std::int16_t>(between(1, 3)),
                           static_cast<std::int16_t>(between(10, 40)), between(0, 1) == 1};
    SCOPED_TRACE("run " + std::to_string(run));
    WorkoutRun workout(plan);
    // Seconds for one set: the countdown, the repetitions with their silent count, and the rest.
    // With 2 repetitions, power 2, return 1 and rest 20 that is 10 + 2 * 4 + 20 = 38. It only
    // spreads the presses over the workout, so a rough figure will do.
    const int per_set = 10 + plan.reps * (plan.power + plan.ret + 1) + plan.rest;
    const int seconds = per_set * plan.sets * (plan.split ? 2 : 1);
    for (int press = between(1, 5); press > 0; --press) {
      const Cycles at = at_ticks(between(0, seconds * 18));
      workout.host.press(at, f1());
      // About one press in four gets a second within 20 ticks, so that it can land just after the
      // handler has moved to another phase.
      if (between(0, 3) == 0) workout.host.press(at + at_ticks(between(0, 20)), f1());
    }
    ASSERT_TRUE(workout.run());

    std::set<int> sets_exercised;
    std::map<int, int> sides_of_set;
    for (const Entry& e : workout.entries) {
      EXPECT_LE(e.values.set_number, e.values.settings.sets_total);
      EXPECT_GE(e.values.settings.sets_remaining, 0);
      // The sum holds at count 9, once both values have been updated for the new set: set 2 of 4
      // has 3 remaining, and 2 + 3 = 4 + 1. Between the rest end and this count they may disagree.
      if (e.point.to == GraphPoint::CountdownCount && e.point.arg == 9) {
        EXPECT_EQ(e.values.set_number + e.values.settings.sets_remaining, e.values.settings.sets_total + 1)
            << "at " << seconds_of(e.at);
      }
      if (e.point.to == GraphPoint::ExercisePhase) {
        sets_exercised.insert(e.values.set_number);
        ++sides_of_set[e.values.set_number];
      }
      if (e.point.to == GraphPoint::CountdownSkippedRest) ++skips;
    }
    // Taken from the log and not from the plan, because a split workout evens its total up: three
    // planned sets become four.
    const int total = workout.entries.back().values.settings.sets_total;
    EXPECT_LE(static_cast<int>(sets_exercised.size()), total);
    // A set may be cut short but must not be exercised again, so a normal set enters the exercise
    // phase at most once and a split set at most twice.
    for (auto [set, sides] : sides_of_set) EXPECT_LE(sides, plan.split ? 2 : 1) << "set " << set;
  }
  // The schedule must reach the skips, or it shows nothing about them.
  EXPECT_GT(skips, 50);
}

}  // namespace
}  // namespace veldo::test
