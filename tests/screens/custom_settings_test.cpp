/*
 * Drives the custom settings screen with scripted key presses and checks the drawn cells, the
 * settings held in memory and the graph point reached. One helper describes the untouched screen
 * as a list of spans, and tests append spans for the cells their keys changed. Key presses are
 * queued with their times first, and run_until then plays them, so screen and settings are read
 * only after it returns.
 */
#include "screens/custom_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"
#include "support/settings_match.hpp"

namespace veldo::test {
namespace {

// A span is row, column, text, foreground and background. Each framed row takes 41 columns, 16 to
// 56: a blank, a border character, 37 cells, a border character and a blank. The texts in rest lie
// over the frame, so they have to come after it in the list.
std::vector<Span> finished_custom() {
  const std::string lines(37, '\xCD');
  std::vector<Span> spans = {{9, 16, " \xC9" + lines + "\xBB ", 0, 15}};
  for (int row = 10; row <= 19; ++row) spans.push_back({row, 16, " \xBA" + std::string(37, ' ') + "\xBA ", 0, 15});
  spans.push_back({20, 16, " \xC8" + lines + "\xBC ", 0, 15});
  const std::vector<Span> rest = {
      {10, 24, " \x19", 10, 0},
      {10, 26, " selects item to change ", 7, 0},
      {12, 25, " \x1B", 10, 0},
      {12, 27, "Decreases ", 7, 0},
      {12, 37, " \x1A", 10, 0},
      {12, 39, "Increases ", 7, 0},
      {14, 20, "  X SPLIT Left & Right SIDES SEPR", 0, 15},
      {15, 20, "  3 SETS", 0, 15},
      {16, 20, " 10 REPS PER SET", 0, 15},
      {17, 20, "  4 COUNT POWER (max 9)", 0, 15},
      {18, 20, "  2 COUNT RETURN (max 9)", 0, 15},
      {19, 20, " 60 COUNT REST BETWEEN SETS (min 9)", 0, 15},
      {14, 19, "\xFE", 10, 0},
      {25, 13, "SPACE", 14, 4},
      {25, 18, " begins exercise ", 7, 0},
      {25, 40, " F1", 14, 4},
      {25, 43, " quit or re-enter ", 7, 0},
  };
  return joined(spans, rest);
}

// The program brought to the custom settings screen, then these keys.
struct OnCustom : SimRun {
  // F1 on the title and Esc on the preset screen lead here; the test's own keys start at 1 s, gap
  // seconds apart.
  explicit OnCustom(const std::vector<KeyPress>& keys = {}, double gap = 0.05) {
    host.press(at_seconds(kF1OnTitle), f1());
    host.press(on_preset_screen(), esc());
    keys_done = type_keys(host, at_seconds(1), keys, gap);
  }
  const WorkoutSettings& settings() const { return program.values.settings; }
  Cycles keys_done;
};

// sets_total is the custom screen's to set when the workout starts.
void expect_defaults(const WorkoutSettings& s) {
  // Passing the struct's own sets_total as the expected total lets that field match whatever it
  // holds, so tests that care about it check it separately.
  EXPECT_TRUE(settings_are(
      s, {.sets = 3, .reps = 10, .power = 4, .ret = 2, .rest = 60, .split_mark = "X", .total = s.sets_total}));
}

TEST(CustomSettings, FinishedScreenCellByCell) {
  OnCustom run;
  EXPECT_FALSE(run.run_until());
  ASSERT_EQ(run.point_list().back(), GraphPoint::CustomSettings);
  EXPECT_TRUE(screen_matches(run.host.screen(), 2, 15, finished_custom()));
  EXPECT_EQ(run.screen().cursor(), (Cursor{14, 20, true}));
  EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::Off);
}

TEST(CustomSettings, EntryLoadsTheDefaultsAndClearsTheSecondSide) {
  GraphPointRun p;
  // None of these equals a default, so a field that entry failed to load would show. The second
  // value, 42, is sets_total, which entry has to leave alone.
  p.program.values.settings = {7, 42, 7, 7, 7, 7, "\xFB"};
  p.program.values.second_side = true;
  p.con.quit_trap_off();
  p.run(GraphPoint::CustomSettings);
  ASSERT_TRUE(p.waiting());
  expect_defaults(p.program.values.settings);
  EXPECT_EQ(p.program.values.settings.sets_total, 42);
  EXPECT_FALSE(p.program.values.second_side);
}

// lowest_visited is the largest row number the marker reached, which differs from marker_row after
// a wrap: six down arrows go 15, 16, 17, 18, 19 and back to 14, giving 14 and 19.
struct MoveCase {
  const char* name;
  std::vector<KeyPress> keys;
  int marker_row;
  int lowest_visited;
};

// Scan codes pass through the same upper-casing as letters: 112 is ASCII p, and 112 - 32 = 80 is
// the down arrow's scan code.
TEST(CustomSettings, TheMarkerMovesOnlyDownAndWraps) {
  const MoveCase cases[] = {
      {"down arrow", {down_arrow()}, 15, 15},
      {"digit 2 to the last item", repeated(key('2'), 5), 19, 19},
      {"wraps from the last item", repeated(down_arrow(), 6), 14, 19},
      {"scan code 112 upper-cases to the down arrow", {scan(112), scan(112)}, 16, 16},
      {"up arrow, 8, Esc and Enter mean nothing", {scan(scan::kUp), key('8'), esc(), key(13), down_arrow()}, 15, 15},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnCustom run(c.keys);
    EXPECT_FALSE(run.run_until());
    std::vector<Span> want = finished_custom();
    // A row the marker has left keeps a blank in 2 on 15, not the 0 on 15 of the fresh screen.
    // After a wrap this loop also blanks the marker's own row, so the marker span has to be pushed
    // last.
    for (int row = 14; row <= c.lowest_visited; ++row) want.push_back({row, 19, " ", 2, 15});
    want.push_back({c.marker_row, 19, "\xFE", 10, 0});
    EXPECT_TRUE(screen_matches(run.host.screen(), 2, 15, want));
    expect_defaults(run.settings());
  }
}

struct ToggleCase {
  const char* name;
  std::vector<KeyPress> keys;
  std::string mark;
};

// The mark has just two values, so both directions do the same thing and only the parity of the
// presses counts: three presses go from X to \xFB, to X, to \xFB. Codes 107 and 109 less 32 are 75
// and 77, the left and right arrows.
TEST(CustomSettings, DecreaseAndIncreaseBothToggleTheSplitMark) {
  const ToggleCase cases[] = {
      {"left arrow", {scan(scan::kLeft)}, "\xFB"},
      {"right arrow", {scan(scan::kRight)}, "\xFB"},
      {"digit 4", {key('4')}, "\xFB"},
      {"digit 6", {key('6')}, "\xFB"},
      {"scan codes 107 and 109 upper-case to the arrows", {scan(107), scan(109), scan(107)}, "\xFB"},
      {"two presses restore X", {key('4'), scan(scan::kRight)}, "X"},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnCustom run(c.keys);
    EXPECT_FALSE(run.run_until());
    EXPECT_EQ(run.settings().split_mark, c.mark);
    // A toggled mark is drawn in red, even when it is back to X.
    EXPECT_TRUE(screen_matches(run.host.screen(), 2, 15, joined(finished_custom(), {{14, 22, c.mark, 4, 15}})));
  }
}

// shown is the three-character, right-aligned field at column 20, and held is the number in the
// settings. They are separate because the rest count can show 9 while holding 10.
struct StepCase {
  const char* name;
  int row;
  std::vector<KeyPress> keys;
  std::string shown;
  int held;
};

// Maps a screen row to its setting. Every row outside 15 to 18 yields the rest count, including
// row 14, which has no number, so callers should pass only 15 to 19.
std::int16_t held_value(const WorkoutSettings& s, int row) {
  switch (row) {
    case 15: return s.sets_remaining;
    case 16: return s.reps_per_set;
    case 17: return s.power_count;
    case 18: return s.return_count;
    default: return s.rest_count;
  }
}

// Presses past a limit are dropped, not saved up: 997 increases take sets from 3 to 999, and one
// decrease then gives 998. Rest starts at 60, so 50 decreases reach 10; the next one shows 9 but
// still holds 10, and an increase from there gives 11.
TEST(CustomSettings, ValuesStepWithinTheirLimits) {
  const KeyPress left = scan(scan::kLeft), right = scan(scan::kRight);
  const StepCase cases[] = {
      {"sets down", 15, {left}, "  2", 2},
      {"sets stop at 1", 15, repeated(key('4'), 5), "  1", 1},
      {"sets up", 15, {right, key('6'), scan(109)}, "  6", 6},
      {"sets reach 999", 15, repeated(right, 996), "999", 999},
      {"sets stop at 999", 15, repeated(key('6'), 998), "999", 999},
      {"sets come down from 999", 15, joined(repeated(right, 997), {left}), "998", 998},
      {"reps below two digits", 16, joined(repeated(left, 1), {scan(107)}), "  8", 8},
      {"reps stop at 999", 16, repeated(right, 995), "999", 999},
      {"reps stop at 1", 16, repeated(left, 12), "  1", 1},
      {"power stops at 9", 17, repeated(right, 6), "  9", 9},
      {"power stops at 1", 17, repeated(left, 4), "  1", 1},
      {"return stops at 9", 18, repeated(key('6'), 9), "  9", 9},
      {"return stops at 1", 18, repeated(key('4'), 2), "  1", 1},
      {"rest down to 10", 19, repeated(left, 50), " 10", 10},
      {"rest shows 9 but holds 10", 19, repeated(left, 51), "  9", 10},
      {"rest keeps showing 9", 19, repeated(left, 55), "  9", 10},
      {"rest up from the shown 9", 19, joined(repeated(left, 51), {right}), " 11", 11},
      {"rest up", 19, repeated(right, 40), "100", 100},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker starts on row 14, so row 17 needs three down arrows first. At 0.01 s a key, the
    // longest case, 999 keys, takes about 10 s of simulated time.
    OnCustom run(joined(repeated(down_arrow(), c.row - 14), c.keys), 0.01);
    EXPECT_FALSE(run.run_until());
    EXPECT_EQ(held_value(run.settings(), c.row), c.held);
    // No preset was parsed on this route, so the total is still 0 however far the sets were moved.
    EXPECT_EQ(run.settings().sets_total, 0);
    // The changed field is redrawn in red; its label and every other item stay as drawn.
    std::vector<Span> want = finished_custom();
    for (int row = 14; row < c.row; ++row) want.push_back({row, 19, " ", 2, 15});
    want.push_back({c.row, 19, "\xFE", 10, 0});
    want.push_back({c.row, 20, c.shown, 4, 15});
    EXPECT_TRUE(screen_matches(run.host.screen(), 2, 15, want));
  }
}

TEST(CustomSettings, KeysWithoutAMeaningChangeNothing) {
  // The last key is an extended key whose scan code equals the space character; unlike a real
  // space it must not begin the exercise.
  OnCustom run({scan(scan::kUp), key('8'), esc(), key(13), key('a'), key('Z'), key(9), scan(scan::kF2),
                scan(scan::kHome), scan(scan::kPageDown), key('5'), shift_alone(),
                scan(static_cast<std::uint8_t>(' '))});
  EXPECT_FALSE(run.run_until());
  EXPECT_TRUE(screen_matches(run.host.screen(), 2, 15, finished_custom()));
  expect_defaults(run.settings());
  EXPECT_EQ(run.point_list().back(), GraphPoint::CustomSettings);
  // An empty queue shows that the keys were read and ignored, not left unread.
  EXPECT_EQ(run.con.keys_waiting(), 0u);
}

TEST(CustomSettings, TheQuitKeyTextLeadsToTheQuitPrompt) {
  for (const KeyPress& quit : {f1(), backslash()}) {
    SCOPED_TRACE(quit.kind == KeyPress::Kind::QuitKey ? "F1" : "backslash");
    OnCustom run({down_arrow(), scan(scan::kRight), quit});
    EXPECT_FALSE(run.run_until());
    const std::vector<GraphPoint> points = run.point_list();
    // Stops the test before size() - 2 could wrap around on a shorter list.
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[points.size() - 2], GraphPoint::CustomSettings);
    EXPECT_EQ(points.back(), GraphPoint::QuitPrompt);
    EXPECT_EQ(row_text(run.host.screen(), 14, 21, 54), " F1 exits program SPACE continues ");
  }
}

TEST(CustomSettings, SpaceStartsTheDefaultWorkout) {
  OnCustom run({space()});
  ASSERT_TRUE(run.run_until(GraphPoint::CountdownStart));
  // These are the values recorded with the last graph point entered, here CountdownStart.
  const ProgramWideValues& v = run.entries.back().values;
  expect_defaults(v.settings);
  EXPECT_EQ(v.settings.sets_total, 3);
  EXPECT_FALSE(v.second_side);
  EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::Off);
}

TEST(CustomSettings, SetsTotalTakesTheSetsOnlyAtSpace) {
  // A preset parsed first (4 sets) and left at the set-mode prompt keeps sets_total 4
  // through the quit prompt and the custom screen's defaults until SPACE.
  SimRun run;
  run.host.press(at_seconds(kF1OnTitle), f1());
  // Space takes the preset, backslash quits from the prompt after it, space continues, and Esc
  // opens the custom screen. The down arrow then selects the sets, and two 6 keys raise them from
  // 3 to 5.
  const Cycles edited =
      type_keys(run.host, on_preset_screen(), {space(), backslash(), space(), esc(), down_arrow(), key('6'), key('6')});
  std::optional<WorkoutSettings> before_space;
  // Copies the settings after the last edit and 0.1 s before the space is pressed. The optional
  // stays empty if the observer never runs, which the later assertion catches.
  run.host.observe(edited, [&](const SimHost&) { before_space = run.program.values.settings; });
  run.host.press(edited + at_seconds(0.1), space());
  ASSERT_TRUE(run.run_until(GraphPoint::CountdownStart));
  ASSERT_TRUE(before_space);
  EXPECT_EQ(before_space->sets_remaining, 5);
  EXPECT_EQ(before_space->sets_total, 4);
  EXPECT_EQ(run.entries.back().values.settings.sets_remaining, 5);
  EXPECT_EQ(run.entries.back().values.settings.sets_total, 5);
}

}  // namespace
}  // namespace veldo::test
