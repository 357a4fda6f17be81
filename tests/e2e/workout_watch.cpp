/*
 * Polls a pseudo-terminal's screen through the countdown, then checks the recorded moments against
 * a timetable in timer ticks. watch_countdown fills a CountdownTimes, and expect_countdown_times
 * measures that record from the moment glyph 8 was first seen, since the wait before it has no
 * fixed length. The polling pass sleeps 2 ms, so a recorded moment trails the screen and the
 * comparisons take a tolerance.
 */
#include "workout_watch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace veldo::test {

using namespace std::chrono_literals;

bool countdown_up(const VtermScreen& vt) { return vt.row_text(2, 3, 35) == " COUNT DOWN to start of exercise - "; }

CountdownTimes watch_countdown(ProgramSession& p, const std::function<bool(const VtermScreen&)>& exercise_up,
                               const std::function<void(int)>& on_count) {
  CountdownTimes seen;
  const auto deadline = CountdownTimes::Clock::now() + 2 * kScreenDeadline;
  int last = 0;
  while (CountdownTimes::Clock::now() < deadline && !seen.exercise) {
    const int fresh = p.pty().with_screen([&](const VtermScreen& vt) {
      const auto now = CountdownTimes::Clock::now();
      if (exercise_up(vt)) {
        seen.exercise = now;
        return 0;
      }
      if (!countdown_up(vt)) return 0;
      const int g = glyph_on(vt, 7, 25);
      // The same glyph stays up for many polls; comparing with the last one records it once per
      // change.
      if (g == 0 || g == last) return 0;
      last = g;
      seen.counts.push_back(g);
      // count_seen ends at index 9, while the glyph set also has a 10, the zero digit.
      if (g <= 9 && !seen.count_seen[g]) seen.count_seen[g] = now;
      // Every glyph's top row has a block in its column 6 and a blank in its column 1.
      EXPECT_EQ(solid_colour(vt.cell(7, 30)), pc(14)) << g;
      EXPECT_EQ(solid_colour(vt.cell(7, 25)), pc(4)) << g;
      return g;
    });
    if (fresh != 0 && on_count) on_count(fresh);
    std::this_thread::sleep_for(2ms);
  }
  if (!seen.exercise) ADD_FAILURE() << "no exercise phase: " << p.pty().row_text(2);
  return seen;
}

void expect_at(std::optional<CountdownTimes::Clock::time_point> got, CountdownTimes::Clock::time_point base,
               Seconds want, Seconds tolerance, const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what << " never seen";
  const Seconds off = *got - base - want;
  EXPECT_LE(std::fabs(off.count()), tolerance.count())
      << what << ": " << ms(*got - base) << " ms after count 8, want " << ms(want) << " ms";
}

void expect_countdown_times(const CountdownTimes& seen, Seconds tolerance) {
  // The assertion returns on a mismatch, so the optionals for 8 and 9 hold values when
  // dereferenced below.
  ASSERT_EQ(seen.counts, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  const auto base = *seen.count_seen[8];
  // The first count starts when SPACE is read, off the tick grid: 17 to 18 ticks.
  const Seconds first = base - *seen.count_seen[9];
  EXPECT_GE(first.count(), (ticks(17) - tolerance).count()) << ms(first);
  EXPECT_LE(first.count(), (ticks(18) + tolerance).count()) << ms(first);
  for (int c = 7; c >= 4; --c) {
    expect_at(seen.count_seen[c], base, ticks(18 * (8 - c)), tolerance, "count " + std::to_string(c));
  }
  // For count 2 this is 117 ticks plus 307 tone steps. With 32 steps to a tick, that is about
  // 126.6 ticks.
  for (int c = 3; c >= 1; --c) {
    expect_at(seen.count_seen[c], base, ticks(90 + 27 * (3 - c)) + tone_steps(307), tolerance,
              "count " + std::to_string(c));
  }
  expect_at(seen.exercise, base, ticks(171), tolerance, "exercise phase");
}

}  // namespace veldo::test
