/*
 * Decides what follows a finished set and runs the rest between sets. set_end sends a split set
 * back for its second side, ends the workout after the last set, or goes to rest_phase, which
 * draws the heading and the completion line. rest_count then shows each number for a second, with
 * rest_tick choosing the next, until rest_end takes the set off and starts the countdown.
 */
#include "workout/rest_phase.hpp"

#include "elements/digit_font.hpp"
#include "elements/frame.hpp"
#include "elements/siren.hpp"
#include "program/cues.hpp"
#include "workout/set_mode.hpp"

namespace veldo {

namespace {

// The rest phase counts down to this; the countdown's nine counts complete the rest.
constexpr int kLastRestCount = 10;

// A rest of 30 shows 30 down to 10, which is 21 counts; the countdown's nine make up the 30
// seconds.
void rest_tick(int count) {
  if (count > kLastRestCount) continue_at(GraphPoint::RestCount, count - 1);
  continue_at(GraphPoint::RestEnd);
}

}  // namespace

void set_end(ProgramState& p) {
  Console& con = p.con;
  ProgramWideValues& v = p.values;
  con.clear_screen();
  con.set_tone_mode(ToneMode::Background);
  if (is_split(v.settings)) {
    if (!v.second_side) {
      // The first side goes straight to another countdown: no siren, no rest and no change to
      // sets_remaining, so both sides count as one set.
      v.second_side = true;
      continue_at(GraphPoint::CountdownStart);
    }
    v.second_side = false;
  }
  // Stays true through the rest and the countdown until exercise_phase clears it.
  v.between_sets = true;
  play_siren(con, kSetEndSiren);
  con.timer_off();
  // The set just done is still counted in sets_remaining, so 1 means it was the last.
  if (v.settings.sets_remaining == 1) continue_at(GraphPoint::QuitPrompt);
  continue_at(GraphPoint::RestPhase);
}

void rest_phase(ProgramState& p) {
  Console& con = p.con;
  const WorkoutSettings& s = p.values.settings;
  draw_heading(con, PcColour::Black, PcColour::White, {.top = 1, .bottom = 3, .left = 1, .right = 45}, 3, [&] {
    con.print_text(" ");
    con.print_number(s.rest_count);
    con.print_text(" SECOND REST ");
  });

  // The completion line.
  con.set_colours(PcColour::White, PcColour::Red);
  con.locate(25, 3);
  const std::string suffix = reps_suffix(s);
  con.print_text("Completed");
  con.print_number(p.values.set_number);
  con.print_text("of");
  con.print_number(s.sets_total);
  con.print_text("sets (");
  con.print_number(s.reps_per_set);
  con.print_text("reps " + suffix + "  -");
  con.print_number(s.power_count);
  con.print_text(" / ");
  con.print_number(s.return_count);
  con.print_text(")");

  draw_frame(con, PcColour::Black, PcColour::White, {.top = 6, .bottom = 23, .left = 8, .right = 66});
  con.set_colours(PcColour::LightBlue, PcColour::White);
  // A rest below the last count, which the settings never hold, ends at once.
  if (s.rest_count < kLastRestCount) continue_at(GraphPoint::RestEnd);
  continue_at(GraphPoint::RestCount, s.rest_count);
}

void rest_count(ProgramState& p, int count) {
  Console& con = p.con;
  con.timer_off();
  const GlyphIndices glyphs = number_to_glyphs(count);
  // Ones glyph 10 is the digit 0, so only the tens from 20 upward beep, once for each ten: 30
  // gives three beeps, 20 gives two and 10 is silent.
  if (glyphs.ones == 10 && count >= 20) {
    for (int beep = 0; beep < count / 10; ++beep) {
      play_cue(con, kRestBeep);
      play_cue(con, kRestGap);
    }
  }
  con.set_colours(PcColour::LightBlue, PcColour::White);
  draw_big_number(con, count, 7, 11, BigNumberRows::PerGlyph);
  // Arming comes after the beeps and the drawing, and the handler keeps its own copy of the count.
  con.arm_timer(1, [count] { rest_tick(count); });
  con.timer_on();
  con.idle();
}

void rest_end(ProgramState& p) {
  // countdown_skipped_rest does the same subtraction when a rest is cut short, so a set is taken
  // off once on either route.
  --p.values.settings.sets_remaining;
  continue_at(GraphPoint::CountdownStart);
}

}  // namespace veldo
