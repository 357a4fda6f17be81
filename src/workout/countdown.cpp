/*
 * Counts down from nine to one before a set, one count a second. countdown_start prepares the
 * settings, set number and screen, then continues at countdown_count, which draws the digit, arms
 * a one-second timer and idles. The timer calls countdown_tick, which re-enters countdown_count
 * with the next lower number or, after 1, starts the exercise.
 */
#include "workout/countdown.hpp"

#include <string>

#include "elements/digit_font.hpp"
#include "elements/frame.hpp"
#include "elements/siren.hpp"
#include "program/cues.hpp"

namespace veldo {

namespace {

constexpr int kFirstCount = 9;

// Made once per workout: a split workout always has an even number of sets.
void even_split_sets(ProgramWideValues& v) {
  WorkoutSettings& s = v.settings;
  if (v.sets_evened || !is_split(s)) return;
  // The last decimal digit decides: 13 ends in 3 and becomes 14, while 10 stays. Both counters go
  // up together, so 5 of 5 sets becomes 6 of 6.
  if (std::string("13579").find(std::to_string(s.sets_total).back()) == std::string::npos) return;
  v.sets_evened = true;
  ++s.sets_remaining;
  ++s.sets_total;
}

// The count is read from the state that countdown_count stored before it armed the timer.
void countdown_tick(const ProgramState& p) {
  const int count = p.countdown.count;
  if (count > 1) continue_at(GraphPoint::CountdownCount, count - 1);
  continue_at(GraphPoint::ExercisePhase);
}

}  // namespace

// A skipped rest never reaches rest_end, so the finished set is taken off here instead.
void countdown_skipped_rest(ProgramState& p) {
  --p.values.settings.sets_remaining;
  countdown_start(p);
}

void countdown_start(ProgramState& p) {
  Console& con = p.con;
  ProgramWideValues& v = p.values;
  even_split_sets(v);
  con.set_tone_mode(ToneMode::Background);
  con.locate(kUnchanged, kUnchanged, Visibility::Hidden);
  if (v.settings.sets_remaining == 0) continue_at(GraphPoint::QuitPrompt);
  // The second side of a split set belongs to the same set and keeps its number.
  if (!v.second_side) ++v.set_number;
  con.set_colours(PcColour::White, PcColour::Red);
  con.clear_screen();
  con.timer_off();
  con.quit_trap_on();
  draw_heading(con, PcColour::Black, PcColour::White, {.top = 1, .bottom = 3, .left = 1, .right = 55}, 3,
               [&con] { con.print_text(" COUNT DOWN to start of exercise - "); });
  con.set_colours(PcColour::Yellow, PcColour::Red);
  continue_at(GraphPoint::CountdownCount, kFirstCount);
}

void countdown_count(ProgramState& p, int count) {
  Console& con = p.con;
  p.countdown.count = static_cast<std::int16_t>(count);
  if (count == kFirstCount) {
    // The number of beeps tells the set number: three beeps at count 9 announce set 3.
    for (int beep = 0; beep < p.values.set_number; ++beep) {
      play_cue(con, kSetNumberBeep);
      play_cue(con, kSetNumberGap);
    }
  }
  if (count <= 3) play_siren(con, kCountdownSiren);
  // Glyphs 1 to 9 are the digits 1 to 9, so the count serves as the glyph index unchanged.
  draw_glyph(con, count, 7, 25);
  con.arm_timer(1, [&p] { countdown_tick(p); });
  con.timer_on();
  con.idle();
}

}  // namespace veldo
