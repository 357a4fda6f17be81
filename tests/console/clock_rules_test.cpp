/*
 * Pins the arithmetic that turns seconds, ticks and tone steps into one another, with tables of
 * worked values and checks at the edges of a tick.
 */
#include <gtest/gtest.h>

#include "console/cycles.hpp"

namespace veldo {
namespace {

TEST(ClockRule, SecondsToTicks) {
  struct Case {
    std::int64_t seconds, ticks;
  };
  // n/5 rounded to nearest, remainders 3 and 4 up.
  const Case cases[] = {{1, 18},  {2, 36},  {3, 55},   {4, 73},   {5, 91},    {6, 109},
                        {8, 146}, {9, 164}, {10, 182}, {13, 237}, {60, 1092}, {86400, 1572480}};
  // The values follow 18.2 ticks a second: 3 seconds are 54.6 and give 55, while 6 are 109.2 and
  // give 109.
  for (const Case& c : cases) EXPECT_EQ(ticks_for_seconds(c.seconds), c.ticks) << c.seconds;
}

TEST(ToneLengthRule, TicksToSteps) {
  struct Case {
    double ticks;
    std::int64_t steps;
  };
  // The length is 22 times the ticks, rounded with halves to even, then times 1.5 with the
  // fraction dropped: 0.5 gives 11, then 16.5, then 16.
  const Case cases[] = {
      {1, 33},       {3, 99},    {5, 165},    {0.4, 13},                 // 22 x 0.4 = 8.8 -> 9 -> 13
      {0.25, 9},                                                         // 5.5 rounds to the even 6
      {0.45, 15},    {0.158, 4}, {0.2025, 6}, {0.5, 16}, {1.0 / 44, 0},  // 0.5 rounds to the even 0
      {3.0 / 44, 3},                                                     // 1.5 -> 2 -> 3
  };
  for (const Case& c : cases) EXPECT_EQ(tone_steps_for_ticks(c.ticks), c.steps) << c.ticks;
}

TEST(TimeBase, GridAndConversions) {
  EXPECT_EQ(tick_start(1).count(), 65536);
  EXPECT_EQ(tone_steps(32), tick_start(1));
  // The result is strictly later than the given time: at 65536, exactly the start of tick 1, the
  // answer is already 2.
  EXPECT_EQ(first_tick_after(Cycles{0}), 1);
  EXPECT_EQ(first_tick_after(Cycles{65535}), 1);
  EXPECT_EQ(first_tick_after(Cycles{65536}), 2);
  EXPECT_EQ(to_nanoseconds(Cycles{kCyclesPerSecond}).count(), 1'000'000'000);
  EXPECT_EQ(from_nanoseconds(std::chrono::seconds{3}).count(), 3 * kCyclesPerSecond);
}

}  // namespace
}  // namespace veldo
