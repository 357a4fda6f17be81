// From start-up to a chosen workout handed to the countdown, as a new user gets there.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"
#include "support/settings_match.hpp"

namespace veldo::test {
namespace {

// The last value of want is the set mode: X for a normal set, \xFB for a split one. The trap state
// expected depends on the path: on after a preset, off after the custom screen.
struct PathCase {
  const char* name;
  std::vector<KeyPress> keys;  // from the introduction on
  Workout want;
  Console::SourceState quit_trap;
};

TEST(SetupFlow, FromStartUpToTheCountdownByBothPaths) {
  const KeyPress left = scan(scan::kLeft), right = scan(scan::kRight);
  // In the fully edited case the first item is the set mode, turned by the right arrow; then sets
  // go from 3 to 5, reps from 10 to 9, power from 4 to 5, negative from 2 to 1 and rest from 60 to
  // 59. The last case expects 2 sets, one below the custom default of 3, so the preset with 4 sets
  // recorded before it must leave no trace.
  const PathCase cases[] = {
      {"third preset, normal set",
       {space(), down_arrow(), key('2'), space(), space()},
       {3, 10, 4, 3, 60, "X"},
       Console::SourceState::On},
      {"second preset, split set",
       {space(), down_arrow(), space(), key('a')},
       {3, 10, 3, 2, 60, "\xFB"},
       Console::SourceState::On},
      {"custom defaults", {space(), esc(), space()}, {3, 10, 4, 2, 60, "X"}, Console::SourceState::Off},
      {"custom, every item edited",
       {space(), esc(), right, down_arrow(), right, key('6'), down_arrow(), left, down_arrow(), key('6'), down_arrow(),
        key('4'), down_arrow(), left, space()},
       {5, 9, 5, 1, 59, "\xFB"},
       Console::SourceState::Off},
      {"a preset left at the set-mode prompt, then custom",
       {space(), space(), backslash(), key('y'), esc(), down_arrow(), left, space()},
       {2, 10, 4, 2, 60, "X"},
       Console::SourceState::Off},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun run;
    // By 13 seconds the introduction is up, so the first space leaves it.
    type_keys(run.host, at_seconds(13), c.keys);
    ASSERT_TRUE(run.run_until(GraphPoint::CountdownStart));
    const std::vector<GraphPoint> points = run.point_list();
    const std::vector<GraphPoint> start = {GraphPoint::TitleScreen, GraphPoint::TitleClosingSteps,
                                           GraphPoint::IntroductionScreen, GraphPoint::QuitPrompt,
                                           GraphPoint::PresetSelection};
    // Guards the comparison below, which reads as many points as start holds.
    ASSERT_GE(points.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), points.begin()));
    const ProgramWideValues& v = run.entries.back().values;
    EXPECT_TRUE(settings_are(v.settings, c.want));
    EXPECT_EQ(v.set_number, 0);
    EXPECT_FALSE(v.between_sets);
    EXPECT_EQ(v.preset_seen, 9);
    EXPECT_FALSE(v.sets_evened);
    EXPECT_FALSE(v.second_side);
    EXPECT_EQ(run.con.quit_trap_state(), c.quit_trap);
    EXPECT_EQ(run.con.timer_state(), Console::SourceState::Off);
  }
}

}  // namespace
}  // namespace veldo::test
