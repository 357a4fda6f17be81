/*
 * Brings the program to the preset selection screen with an early F1, types keys there and checks
 * the screen, the program-wide values and the route taken. Most tests start from an OnPresets run,
 * which schedules the keys before run_until starts the program. The expected picture is
 * finished_presets, to which a test adds spans for moved markers, blanks or the set-mode prompt.
 * Values are read either when the simulation stops or just before a chosen next point runs.
 */
#include "screens/preset_selection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"
#include "support/settings_match.hpp"

namespace veldo::test {
namespace {

// Painted over blanks in 15 on 4. The marker in row 5, column 2 comes last because the preset text
// of that row starts with blanks that would otherwise cover it. Tests append further spans for the
// same reason: the last one painted on a cell wins.
std::vector<Span> finished_presets() {
  return {
      {1, 1, "Pre-set Choices", 14, 4},
      {4, 1, " Sets   Reps  Power  Neg  Rest", 14, 4},
      {5, 1, "   4     10     3     1    90", 7, 0},
      {6, 1, "   3     10     3     2    60", 7, 0},
      {7, 1, "   3     10     4     3    60", 7, 0},
      {8, 1, "   3     10     3     2    30", 7, 0},
      {9, 1, "   3     10     4     3    30", 7, 0},
      {9, 36, "Tap", 15, 4},
      {9, 39, " Esc ", 14, 4},
      {9, 44, "to enter your own counts", 15, 4},
      {25, 2, "  \x19  ", 14, 4},
      {25, 7, "moves to selection", 7, 0},
      {25, 28, "SPACE", 14, 4},
      {25, 33, " records selection", 7, 0},
      {25, 53, " F1", 14, 4},
      {25, 56, " quits/re-enters", 7, 0},
      {5, 2, "\xFE", 2, 0},
  };
}

// The program brought to the preset selection screen, then these keys.
struct OnPresets : SimRun {
  // F1 goes in at 0.1 seconds, during the title's first pause, and the keys follow from 0.5
  // seconds, when the preset screen is already up.
  explicit OnPresets(const std::vector<KeyPress>& keys = {}) {
    host.press(at_seconds(kF1OnTitle), f1());
    keys_done = type_keys(host, on_preset_screen(), keys);
  }
  Cycles keys_done;
};

TEST(PresetSelection, FinishedScreenCellByCell) {
  OnPresets run;
  EXPECT_FALSE(run.run_until());
  ASSERT_EQ(run.point_list().back(), GraphPoint::PresetSelection);
  EXPECT_TRUE(screen_matches(run.host.screen(), 15, 4, finished_presets()));
  EXPECT_EQ(run.screen().cursor(), (Cursor{5, 3, true}));
  EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::Off);
  const ProgramWideValues& v = run.program.values;
  // A nonzero value here is what makes the next arrival at the quit prompt ask its question
  // instead of passing straight on.
  EXPECT_EQ(v.preset_seen, 9);
  EXPECT_EQ(v.set_number, 0);
  EXPECT_FALSE(v.between_sets);
  EXPECT_EQ(v.previous_row, 5);
}

// The field lowest_visited is the greatest row number the marker reached, which differs from
// marker_row once it has wrapped.
struct MoveCase {
  const char* name;
  std::vector<KeyPress> keys;
  int marker_row;
  int lowest_visited;
};

TEST(PresetSelection, TheMarkerMovesOnlyDownAndWraps) {
  // The marker starts on row 5 and each accepted key moves it down one row, with row 9 followed by
  // row 5. Seven presses visit 6, 7, 8, 9, 5, 6 and 7, so it ends on row 7 with row 9 as the
  // lowest visited. Scan code 112 is the letter p in ASCII; upper-cased it becomes 80, the scan
  // code of the down arrow.
  const MoveCase cases[] = {
      {"down arrow", {down_arrow()}, 6, 6},
      {"digit 2", {key('2'), key('2')}, 7, 7},
      {"to the last row", repeated(down_arrow(), 4), 9, 9},
      {"wraps from the last row", repeated(key('2'), 5), 5, 9},
      {"on past the wrap", repeated(key('2'), 7), 7, 9},
      {"scan code 112 upper-cases to the down arrow", {scan(112)}, 6, 6},
      {"up arrow and 8 mean nothing", {scan(scan::kUp), key('8'), down_arrow(), scan(scan::kUp)}, 6, 6},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnPresets run(c.keys);
    EXPECT_FALSE(run.run_until());
    std::vector<Span> want = finished_presets();
    // Every cell the marker left is a blank in its colours, on background 0.
    for (int row = 5; row <= c.lowest_visited; ++row) want.push_back({row, 2, " ", 2, 0});
    // Added after the blanks, as the loop above has also blanked the row that now holds the
    // marker.
    want.push_back({c.marker_row, 2, "\xFE", 2, 0});
    EXPECT_TRUE(screen_matches(run.host.screen(), 15, 4, want));
    EXPECT_EQ(run.program.values.previous_row, c.marker_row);
    EXPECT_EQ(run.point_list().back(), GraphPoint::PresetSelection);
  }
}

// The last key is an extended key whose scan code equals the character code of a space, and it
// must not be taken for the space bar. An empty buffer at the end shows that the keys were read
// and dropped, not left waiting.
TEST(PresetSelection, KeysWithoutAMeaningChangeNothing) {
  OnPresets run({scan(scan::kUp), key('8'), key('a'), key('x'), key(13), key(9), key('4'), key('6'), scan(scan::kLeft),
                 scan(scan::kRight), scan(scan::kF2), scan(scan::kHome), shift_alone(),
                 scan(static_cast<std::uint8_t>(' '))});
  EXPECT_FALSE(run.run_until());
  EXPECT_TRUE(screen_matches(run.host.screen(), 15, 4, finished_presets()));
  EXPECT_EQ(run.point_list(),
            (std::vector<GraphPoint>{GraphPoint::TitleScreen, GraphPoint::QuitPrompt, GraphPoint::PresetSelection}));
  EXPECT_EQ(run.con.keys_waiting(), 0u);
}

TEST(PresetSelection, EscLeadsToTheCustomScreenWithTheTrapOff) {
  OnPresets run({down_arrow(), esc()});
  // Stops just before the custom screen runs, so the trap state checked next is the one the preset
  // screen left behind.
  ASSERT_TRUE(run.run_until(GraphPoint::CustomSettings));
  EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::Off);
}

// The quit trap is off on this screen, so F1 is read as a key, like the backslash. The first pass
// through the prompt asked nothing; this second one must show its question.
TEST(PresetSelection, TheQuitKeyTextLeadsToTheQuitPromptWhichNowAsks) {
  for (const KeyPress& quit : {f1(), backslash()}) {
    SCOPED_TRACE(quit.kind == KeyPress::Kind::QuitKey ? "F1" : "backslash");
    OnPresets run({quit});
    EXPECT_FALSE(run.run_until());
    EXPECT_EQ(run.point_list(), (std::vector<GraphPoint>{GraphPoint::TitleScreen, GraphPoint::QuitPrompt,
                                                         GraphPoint::PresetSelection, GraphPoint::QuitPrompt}));
    EXPECT_EQ(row_text(run.host.screen(), 14, 21, 54), " F1 exits program SPACE continues ");
  }
}

std::vector<Span> set_mode_prompt() {
  return {{17, 1, "SPACE BAR for normal set", 7, 0},
          {18, 1, "ANY OTHER key for split set (equal reps left & right side) ", 7, 0}};
}

TEST(PresetSelection, SpaceParsesTheMarkedRowAndAsksForTheSetMode) {
  OnPresets run({space()});
  EXPECT_FALSE(run.run_until());
  EXPECT_TRUE(screen_matches(run.host.screen(), 15, 4, joined(finished_presets(), set_mode_prompt())));
  EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::Off);
  // The marker was not moved, so these are the numbers of row 5 in the order of the headings:
  // sets, reps, power, negative, rest.
  EXPECT_TRUE(settings_are(run.program.values.settings, {4, 10, 3, 1, 90, ""}));
}

struct AnswerCase {
  const char* name;
  KeyPress answer;
  GraphPoint to;
  std::string split_mark;
};

TEST(PresetSelection, OnlySpaceChoosesANormalSetAndOnlyTheQuitKeyTextQuits) {
  const AnswerCase cases[] = {
      {"space", space(), GraphPoint::CountdownStart, "X"},
      {"esc", esc(), GraphPoint::CountdownStart, "\xFB"},
      {"enter", key(13), GraphPoint::CountdownStart, "\xFB"},
      {"letter", key('x'), GraphPoint::CountdownStart, "\xFB"},
      {"down arrow", down_arrow(), GraphPoint::CountdownStart, "\xFB"},
      {"F2", scan(scan::kF2), GraphPoint::CountdownStart, "\xFB"},
      {"backslash", backslash(), GraphPoint::QuitPrompt, ""},
      {"F1", f1(), GraphPoint::QuitPrompt, ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row: 3 sets of 10, power 4, return 3, rest 30.
    OnPresets run(joined(repeated(down_arrow(), 4), {space(), c.answer}));
    // The quit prompt was passed once already on the way here.
    ASSERT_TRUE(run.run_until(c.to, c.to == GraphPoint::QuitPrompt ? 2 : 1));
    // The last entry belongs to the point just reached and holds the values from before it runs,
    // so the quit prompt has not yet reset anything.
    const Entry& e = run.entries.back();
    EXPECT_TRUE(settings_are(e.values.settings, {3, 10, 4, 3, 30, c.split_mark}));
    EXPECT_EQ(run.con.quit_trap_state(), Console::SourceState::On);
  }
}

// In row_left stands the row that was marked when the first visit ended.
struct RevisitCase {
  const char* name;
  std::vector<KeyPress> leave;  // from the screen's first visit to the quit prompt
  int row_left;
};

// On the second visit the marker starts again on row 5, and the row it was left on shows a blank
// in 15 on 7. Two moves down and a backslash leave row 7, so the blank is expected there. When row
// 5 itself was left, the new marker covers the cell and no extra span is needed.
TEST(PresetSelection, ALaterVisitLeavesABlankOnGreyWhereTheMarkerWas) {
  const RevisitCase cases[] = {
      {"quit key on row 7", {down_arrow(), down_arrow(), backslash()}, 7},
      {"quit key at the set-mode prompt, row 8", {key('2'), key('2'), key('2'), space(), backslash()}, 8},
      {"through the custom screen, row 9", joined(repeated(down_arrow(), 4), {esc(), backslash()}), 9},
      {"quit key on row 5", {backslash()}, 5},
  };
  for (const RevisitCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnPresets first(joined(c.leave, {space()}));  // the prompt's answer
    EXPECT_FALSE(first.run_until());
    ASSERT_EQ(first.point_list().back(), GraphPoint::PresetSelection);
    std::vector<Span> want = finished_presets();
    if (c.row_left != 5) want.push_back({c.row_left, 2, " ", 15, 7});
    EXPECT_TRUE(screen_matches(first.host.screen(), 15, 4, want));
  }
}

TEST(PresetSelection, TheGreyBlankStaysUntilTheMarkerPassesOverIt) {
  // The first visit ends on row 7, which turns grey. After the prompt is answered, three moves
  // from row 5 pass 6 and 7 and stop on 8, so row 7 must have lost its grey and show the same
  // blank as rows 5 and 6.
  OnPresets run({down_arrow(), down_arrow(), backslash(), space(), down_arrow(), down_arrow(), down_arrow()});
  EXPECT_FALSE(run.run_until());
  std::vector<Span> want = finished_presets();
  for (int row = 5; row <= 9; ++row) want.push_back({row, 2, row == 8 ? "\xFE" : " ", 2, 0});
  want.back() = {9, 2, " ", 7, 0};  // never marked: the preset row's own blank
  EXPECT_TRUE(screen_matches(run.host.screen(), 15, 4, want));
}

}  // namespace
}  // namespace veldo::test
