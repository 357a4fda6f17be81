/*
 * Runs one set as a chain of timed repetitions, with a marker moving up and down a track on each
 * side of the screen. exercise_phase draws the tracks and heading and starts repetition 1;
 * repetition_start lets power_tick raise the marker each second, return_start lets return_tick
 * lower it, and repetition_end starts the next repetition or ends the set. The handlers share
 * bar_row and tick_count: the tick count restarts in each half, while bar_row carries over from
 * the rise to the return.
 */
#include "workout/exercise_phase.hpp"

#include "elements/digit_font.hpp"
#include "elements/frame.hpp"
#include "program/cues.hpp"
#include "workout/set_mode.hpp"

namespace veldo {

namespace {

// The tracks are five columns wide, 2 to 6 and 74 to 78, and the shafts run down their middle
// columns, 4 and 76.
constexpr int kLeftTrack = 2;
constexpr int kRightTrack = 74;
constexpr int kLeftShaft = 4;
constexpr int kRightShaft = 76;
constexpr int kTrackBottom = 24;
constexpr int kBarStart = 23;
// The closing zero makes this one block a C string, as the conversion to string_view needs.
constexpr char kShaft[] = {kFullBlock, 0};
constexpr char kEmptyTrack[] = "     ";

void print_at(Console& con, int row, int column, std::string_view text) {
  con.locate(row, column);
  con.print_text(text);
}

void clear_tracks_at(Console& con, int row) {
  print_at(con, row, kLeftTrack, kEmptyTrack);
  print_at(con, row, kRightTrack, kEmptyTrack);
}

void marker_at(ProgramState& p, int row) {
  print_at(p.con, row, kLeftTrack, p.values.bar_marker);
  print_at(p.con, row, kRightTrack, p.values.bar_marker);
}

// These are the first repetitions after each full four, up to 17; power_tick gives them the high
// beep.
bool begins_group_of_four(int repetition) {
  return repetition == 5 || repetition == 9 || repetition == 13 || repetition == 17;
}

// Moves the marker up two rows and fills the rows it leaves with shaft. From row 23 it clears 23,
// puts the marker on 21, draws shaft on 22 and 23 and stores 21.
void power_tick(ProgramState& p, int repetition) {
  Console& con = p.con;
  ExerciseValues& e = p.exercise;
  con.set_colours(PcColour::Green, PcColour::Black);
  clear_tracks_at(con, e.bar_row);
  marker_at(p, e.bar_row - 2);
  for (int row = e.bar_row - 1; row <= e.bar_row; ++row) {
    print_at(con, row, kLeftShaft, kShaft);
    print_at(con, row, kRightShaft, kShaft);
  }
  e.bar_row = static_cast<std::int16_t>(e.bar_row - 2);
  play_cue(con, begins_group_of_four(repetition) ? kHighBeep : kPowerBeep);
  con.set_colours(PcColour::LightGreen, PcColour::Blue);
  // With a power count of 3 the third tick ends the rise, after the marker has gone from 23 to 17.
  if (++e.tick_count == p.values.settings.power_count) {
    con.timer_off();
    continue_at(GraphPoint::ReturnStart, repetition);
  }
}

void return_tick(ProgramState& p, int repetition) {
  Console& con = p.con;
  ExerciseValues& e = p.exercise;
  // Each step clears the marker's row and the shaft row below it, then draws the marker two rows
  // down. From 17 it goes to 19, 21, 23 and 25; at 25 the test fails and the marker rests there
  // while the counting goes on.
  if (e.bar_row <= kTrackBottom) {
    con.set_colours(PcColour::Green, PcColour::Black);
    clear_tracks_at(con, e.bar_row);
    clear_tracks_at(con, e.bar_row + 1);
    marker_at(p, e.bar_row + 2);
    e.bar_row = static_cast<std::int16_t>(e.bar_row + 2);
  }
  const std::int16_t return_count = p.values.settings.return_count;
  if (e.tick_count < return_count) play_cue(con, kReturnBuzz);  // the last count is silent
  // The return takes one tick more than its count: with 4, four ticks buzz and the fifth ends it
  // in silence.
  if (++e.tick_count == return_count + 1) {
    con.timer_off();
    continue_at(GraphPoint::RepetitionEnd, repetition);
  }
}

}  // namespace

void exercise_phase(ProgramState& p) {
  Console& con = p.con;
  const ProgramWideValues& v = p.values;
  con.set_colours(PcColour::White, PcColour::Red);
  con.clear_screen();
  con.timer_off();
  con.quit_trap_on();
  p.values.between_sets = false;
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  for (int row = 1; row <= kTrackBottom; ++row) clear_tracks_at(con, row);
  con.set_tone_mode(ToneMode::Foreground);
  draw_heading(con, PcColour::White, PcColour::Red, {.top = 1, .bottom = 3, .left = 20, .right = 60}, 22, [&] {
    con.print_text(" SET ");
    con.print_number(v.set_number);
    con.print_text("of ");
    con.print_number(v.settings.sets_total);
    con.print_text(" -");
    con.print_number(v.settings.reps_per_set);
    con.print_text("REPS " + reps_suffix(v.settings));
  });
  con.set_colours(PcColour::LightGreen, PcColour::Blue);
  continue_at(GraphPoint::RepetitionStart, 1);
}

void repetition_start(ProgramState& p, int repetition) {
  Console& con = p.con;
  draw_frame(con, PcColour::White, PcColour::Red, {.top = 5, .bottom = 22, .left = 11, .right = 69});
  draw_big_number(con, repetition, 6, 13, BigNumberRows::OneText);
  // Only the position is reset; the marker itself first appears at the opening power tick, on row
  // 21.
  p.exercise.bar_row = kBarStart;
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.set_colours(PcColour::Brown, PcColour::Black);
  p.exercise.tick_count = 0;
  // The repetition number is captured by value, so the handler does not depend on this call's
  // parameter.
  con.arm_timer(1, [&p, repetition] { power_tick(p, repetition); });
  con.timer_on();
  con.idle();
}

void return_start(ProgramState& p, int repetition) {
  Console& con = p.con;
  p.exercise.tick_count = 0;
  con.set_colours(PcColour::Yellow, PcColour::Green);
  draw_big_number(con, repetition, 6, 13, BigNumberRows::OneText);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.arm_timer(1, [&p, repetition] { return_tick(p, repetition); });
  con.timer_on();
  con.idle();
}

void repetition_end(ProgramState& p, int repetition) {
  // A short return can stop part way, so everything from the marker down is cleared. After a power
  // count of 5 and a return count of 2 the marker is on row 19, with shaft still below it.
  for (int row = p.exercise.bar_row; row <= kRows; ++row) clear_tracks_at(p.con, row);
  if (repetition < p.values.settings.reps_per_set) continue_at(GraphPoint::RepetitionStart, repetition + 1);
  continue_at(GraphPoint::SetEnd);
}

}  // namespace veldo
