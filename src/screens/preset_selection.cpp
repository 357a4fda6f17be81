/*
 * Shows the preset table with a movable marker and turns the chosen row into workout settings.
 * preset_selection_screen draws the table and loops on keys; Space hands the marked row to
 * record_selection, which reads its characters back from the screen, parses them into the settings
 * and goes on to set_mode_prompt. That prompt stores the split mark and starts the countdown.
 * Control leaves through continue_at, which does not come back, so code after such a call runs
 * only when its condition was false.
 */
#include "screens/preset_selection.hpp"

#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "elements/frame.hpp"
#include "program/workout_settings.hpp"
#include "screens/setup_keys.hpp"

namespace veldo {

namespace {

// The heading is on row 4, so preset n stands on row n + 4.
constexpr int kFirstPresetRow = 5;
constexpr int kMarkerColumn = 2;
constexpr int kRowTextWidth = 30;

[[noreturn]] void set_mode_prompt(ProgramState& program) {
  Console& con = program.con;
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.locate(17, 1);
  con.print_text("SPACE BAR for normal set");
  // Too long for the rest of row 17, so it starts on row 18.
  con.print_text("ANY OTHER key for split set (equal reps left & right side) ");
  // With the trap off, the quit key comes back from wait_key like another key and is tested below.
  con.quit_trap_off();
  const KeyText key = upper_cased(con.wait_key());
  con.quit_trap_on();
  if (is_quit_key(key)) continue_at(GraphPoint::QuitPrompt);
  // Space passes false and gives a normal set; other keys, apart from the quit key handled above,
  // pass true.
  program.values.settings.split_mark = set_mode_mark(key != " ");
  continue_at(GraphPoint::CountdownStart);
}

// The numbers come from what the marked row shows, not from the table.
[[noreturn]] void record_selection(ProgramState& program, int preset_row) {
  Console& con = program.con;
  std::string row_text;
  for (int column = 1; column <= kRowTextWidth; ++column)
    row_text += static_cast<char>(con.char_at(preset_row, column));
  // Screen columns count from 1 and the string from 0, so marker column 2 is index 1. The marker
  // is blanked so that the parser sees only the row's own text.
  row_text[kMarkerColumn - 1] = ' ';
  con.locate(preset_row, kMarkerColumn);
  con.set_colours(PcColour::Green, PcColour::Black);
  con.print_text(kSelectionMarker);
  con.set_colours(PcColour::White, PcColour::LightGrey);
  parse_preset_row(row_text, program.values.settings);
  set_mode_prompt(program);
}

}  // namespace

void preset_selection_screen(ProgramState& program) {
  Console& con = program.con;
  ProgramWideValues& values = program.values;
  values.between_sets = false;
  // countdown_start adds one before each new set, so the first set is number 1.
  values.set_number = 0;
  // quit_prompt compares this with 0: from here on it asks before going on instead of passing
  // straight to this screen.
  values.preset_seen = 9;
  con.set_colours(PcColour::White, PcColour::Red);
  con.clear_screen();
  con.locate(9, 36);
  con.print_text("Tap");
  con.set_colours(PcColour::Yellow, PcColour::Red);
  con.print_text(" Esc ");
  con.set_colours(PcColour::White, PcColour::Red);
  con.print_text("to enter your own counts");
  con.set_colours(PcColour::Yellow, PcColour::Red);
  con.locate(1, 1);
  con.print_text("Pre-set Choices");
  con.locate(4, 1);
  con.print_line(" Sets   Reps  Power  Neg  Rest");
  std::int16_t preset_row = kFirstPresetRow;
  con.locate(kFirstPresetRow, 1);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  std::int16_t preset_count = 0;
  for (const std::string_view row : preset_table) {
    // The marker entry ends the list, so preset_count holds only the rows printed.
    if (row == preset_end_marker) break;
    con.print_line(row);
    ++preset_count;
  }
  con.locate(25, 2);
  draw_key_caption(con, KeyCaption::DownArrow);
  con.print_text("moves to selection");
  con.locate(25, 28);
  draw_key_caption(con, KeyCaption::Space);
  con.print_text(" records selection");
  con.locate(25, 53);
  draw_key_caption(con, KeyCaption::F1);
  con.print_text(" quits/re-enters");
  con.set_colours(PcColour::White, PcColour::LightGrey);

  for (;;) {
    // In the colours then current: 15 on 7 on the first pass, 2 on 0 after a move.
    if (values.previous_row > 0) {
      // previous_row lives in the program-wide values and outlasts a visit, so the first pass may
      // blank the row marked last time. The blank must come before the new marker, since both can
      // be on the same row.
      con.locate(values.previous_row, kMarkerColumn);
      con.print_text(" ");
    }
    con.set_colours(PcColour::Green, PcColour::Black);
    con.locate(preset_row, kMarkerColumn);
    con.print_text(kSelectionMarker);
    con.quit_trap_off();
    values.previous_row = preset_row;
    const KeyText key = upper_cased(con.poll_key_until_pressed());
    // Esc is tested before quit_trap_on, so this exit skips that call.
    if (key == char_key(kEsc)) continue_at(GraphPoint::CustomSettings);
    con.quit_trap_on();
    if (is_quit_key(key)) continue_at(GraphPoint::QuitPrompt);
    if (is_down_key(key)) {
      ++preset_row;
      // preset_count + 4 is the last preset's row. With 10 presets the rows are 5 to 14, and a
      // step to 15 wraps to 5.
      if (preset_row > preset_count + 4) preset_row = kFirstPresetRow;
      continue;
    }
    // Other keys fall through, and the loop redraws the marker on the same row.
    if (key == " ") record_selection(program, preset_row);
  }
}

}  // namespace veldo
