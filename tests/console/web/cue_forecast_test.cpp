// The browser host's forecast of the tones: a simulated copy run from the presses so far
// gives, minutes ahead, exactly the tones the program then plays, until the next key
// changes the future.
#include "console/web/cue_forecast.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "flow/run.hpp"
#include "support/harness.hpp"

namespace veldo::test {
namespace {

using web::CueForecast;

const CueForecast kForecast{[](Host& copy) { run_program(copy); }};

// To the custom settings and SPACE: 3 sets of 10 repetitions, power 4, return 2, rests of
// 60, from 0.8 s to about 355 s.
std::vector<TimedPress> workout_keys() {
  return {{at_seconds(0.1), f1()}, {at_seconds(0.5), esc()}, {at_seconds(0.8), space()}};
}

std::vector<ToneSpan> played(const std::vector<TimedPress>& presses, Cycles from, Cycles until) {
  SimHost sim;
  for (const TimedPress& p : presses) sim.press(p.at, p.press);
  sim.stop_at(until);
  try {
    run_program(sim);
  } catch (const SimStop&) {
  }
  std::vector<ToneSpan> out;
  for (const ToneSpan& t : sim.tones())
    if (t.start >= from && t.start < until) out.push_back(t);
  return out;
}

struct ForecastCase {
  const char* what;
  double from;          // when the forecast is made, in seconds
  double f1_at;         // a later F1 that it cannot know of, or 0 for none
  bool holds_after_f1;  // whether the forecast still holds after that F1
};

TEST(CueForecast, GivesTheTonesTheProgramPlaysUntilAKeyChangesThem) {
  const ForecastCase cases[] = {
      {"the whole workout from its first tone", 0.8, 0, true},
      {"from the middle of the first rest", 100, 0, true},
      // F1 in the rest skips it: the rest beeps to come are gone, the next countdown earlier
      {"a rest skipped by F1 later", 90, 100.3, false},
      // F1 after the workout's end changes nothing of it
      {"a workout that ended before F1", 300, 400, true},
  };
  for (const ForecastCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Cycles from = at_seconds(c.from), until = from + at_seconds(300);
    const std::vector<ToneSpan> forecast = kForecast.tones(workout_keys(), from, until);
    ASSERT_FALSE(forecast.empty());
    EXPECT_GE(forecast.front().start, from);
    EXPECT_EQ(forecast, played(workout_keys(), from, until));
    if (c.f1_at == 0) continue;
    std::vector<TimedPress> with_f1 = workout_keys();
    with_f1.push_back({at_seconds(c.f1_at), f1()});
    const std::vector<ToneSpan> actual = played(with_f1, from, until);
    EXPECT_EQ(forecast == actual, c.holds_after_f1);
    // Up to the key both agree; made again with the key, the forecast holds again.
    const auto before = [&](const std::vector<ToneSpan>& ts) {
      std::vector<ToneSpan> out;
      for (const ToneSpan& t : ts)
        if (t.start < at_seconds(c.f1_at)) out.push_back(t);
      return out;
    };
    EXPECT_EQ(before(forecast), before(actual));
    EXPECT_EQ(kForecast.tones(with_f1, at_seconds(c.f1_at), until), played(with_f1, at_seconds(c.f1_at), until));
  }
}

}  // namespace
}  // namespace veldo::test
