/*
 * Draws the custom workout panel and turns key presses into edits of the shared settings record
 * until the user starts or quits. The defaults are loaded first and every row is drawn from them;
 * then a loop lets the down key move the marker and left or right change the marked row. The row
 * number ties the steps together, since it selects the label, the field and the limits. An edit
 * stores its value and redraws that one field, not the panel.
 */
#include "screens/custom_settings.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "elements/frame.hpp"
#include "program/workout_settings.hpp"
#include "screens/setup_keys.hpp"

namespace veldo {

namespace {

constexpr int kItemColumn = 20;
constexpr int kMarkerColumn = kItemColumn - 1;
// The third cell of the three-column value field, so the mark stands in line with the ones digits
// below it.
constexpr int kSplitMarkColumn = kItemColumn + 2;
constexpr int kFirstItemRow = 14;
constexpr int kLastItemRow = 19;
constexpr int kSplitRow = 14, kPowerRow = 17, kReturnRow = 18, kRestRow = 19;

// The labels that follow the three value columns, rows 14 to 19.
constexpr std::array<std::string_view, 6> kItemLabels = {
    " SPLIT Left & Right SIDES SEPR",   " SETS", " REPS PER SET", " COUNT POWER (max 9)", " COUNT RETURN (max 9)",
    " COUNT REST BETWEEN SETS (min 9)",
};

// A value right-aligned in three columns.
std::string value_field(int value) {
  // The value must have at most three digits, or the unsigned subtraction wraps round. The limits
  // 1 to 999 keep it so: 60 becomes one blank and two digits.
  std::string digits = std::to_string(value);
  return std::string(3 - digits.size(), ' ') + digits;
}

// Returns a reference into the record, so that drawing and editing share one mapping from row to
// field. The split row holds no number and would land on rest_count, so callers must handle row 14
// before they come here.
std::int16_t& edited_field(WorkoutSettings& settings, int row) {
  switch (row) {
    case 15: return settings.sets_remaining;
    case 16: return settings.reps_per_set;
    case kPowerRow: return settings.power_count;
    case kReturnRow: return settings.return_count;
    default: return settings.rest_count;
  }
}

// The old marker cell is blanked in the panel's colours before the row changes, as its position is
// lost afterwards. Going down from row 19 wraps to row 14; there is no way up.
void move_marker(Console& con, std::int16_t& selected_row) {
  con.locate(selected_row, kMarkerColumn);
  con.set_colours(PcColour::Green, PcColour::White);
  con.print_text(" ");
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  ++selected_row;
  if (selected_row > kLastItemRow) selected_row = kFirstItemRow;
  con.locate(selected_row, kMarkerColumn);
  con.set_colours(PcColour::LightGreen, PcColour::Black);
  con.print_text(kSelectionMarker);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
}

void toggle_split_mark(Console& con, WorkoutSettings& settings) {
  settings.split_mark = set_mode_mark(!is_split(settings));
  con.set_colours(PcColour::Red, PcColour::White);
  con.locate(kSplitRow, kSplitMarkColumn);
  con.print_text(settings.split_mark);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
}

// Works in int and clamps before storing, so the field stays within its limits: 999 plus 1 stays
// 999, and a power count of 9 plus 1 is cut back to 9.
void adjust_value(Console& con, WorkoutSettings& settings, int selected_row, int change) {
  std::int16_t& field = edited_field(settings, selected_row);
  int value = field + change;
  if (value > custom_maximum) value = custom_maximum;
  if (value < custom_minimum) value = custom_minimum;
  if ((selected_row == kPowerRow || selected_row == kReturnRow) && value > count_maximum) value = count_maximum;
  field = static_cast<std::int16_t>(value);
  // The field may show 9 while 10 is held, as its "(min 9)" label says.
  if (selected_row == kRestRow && settings.rest_count < rest_minimum) settings.rest_count = rest_minimum;
  con.set_colours(PcColour::LightGreen, PcColour::White);
  con.locate(selected_row, kItemColumn);
  con.print_text("   ");
  con.locate(selected_row, kItemColumn);
  con.set_colours(PcColour::Red, PcColour::White);
  // Shows the local value, not the stored one. With a rest of 10 held, a decrease shows 9 and
  // stores 10, and the next increase shows 11.
  con.print_text(value_field(value));
  con.set_colours(PcColour::LightGrey, PcColour::Black);
}

}  // namespace

void custom_settings_screen(ProgramState& program) {
  Console& con = program.con;
  WorkoutSettings& settings = program.values.settings;
  con.set_colours(PcColour::Green, PcColour::White);
  con.clear_screen();
  program.values.second_side = false;
  // Must come before the rows are drawn, since they show these fields. Numbers set on an earlier
  // visit are lost here.
  load_custom_defaults(settings);
  std::int16_t selected_row = kFirstItemRow;
  draw_frame(con, PcColour::Black, PcColour::White, {.top = 9, .bottom = 20, .left = kItemColumn - 4, .right = 54});
  con.locate(10, kItemColumn + 4);
  con.set_colours(PcColour::LightGreen, PcColour::Black);
  con.print_text(std::string(" ") + kDownArrow);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.print_line(" selects item to change ");
  con.locate(12, kItemColumn + 5);
  con.set_colours(PcColour::LightGreen, PcColour::Black);
  con.print_text(" \x1B");
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.print_text("Decreases ");
  con.set_colours(PcColour::LightGreen, PcColour::Black);
  con.print_text(" \x1A");
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.print_text("Increases ");
  con.set_colours(PcColour::Black, PcColour::White);
  for (int row = kFirstItemRow; row <= kLastItemRow; ++row) {
    con.locate(row, kItemColumn);
    // Two blanks and the mark fill the same three columns as a number, so the labels line up and
    // the mark lands where toggle_split_mark rewrites it.
    const std::string field = row == kSplitRow ? "  " + settings.split_mark : value_field(edited_field(settings, row));
    con.print_line(field + std::string(kItemLabels[static_cast<std::size_t>(row - kFirstItemRow)]));
  }
  con.locate(25, 13);
  draw_key_caption(con, KeyCaption::Space);
  con.print_text(" begins exercise ");
  con.locate(25, 40);
  draw_key_caption(con, KeyCaption::F1);
  con.print_text(" quit or re-enter ");
  con.locate(kFirstItemRow, kMarkerColumn);
  con.set_colours(PcColour::LightGreen, PcColour::Black);
  con.print_text(kSelectionMarker);
  con.set_colours(PcColour::LightGrey, PcColour::Black);

  for (;;) {
    const KeyText key = upper_cased(con.poll_key_until_pressed());
    // With the trap off, F1 arrives as key text instead of running quit_handler, so the quit test
    // below has to deal with it.
    con.quit_trap_off();
    if (is_quit_key(key)) continue_at(GraphPoint::QuitPrompt);
    if (key == " ") {
      // The edits went to sets_remaining alone, and the defaults leave sets_total as it was, so
      // the total is fixed at the moment the workout starts.
      settings.sets_total = settings.sets_remaining;
      continue_at(GraphPoint::CountdownStart);
    }
    if (is_down_key(key)) {
      move_marker(con, selected_row);
      continue;
    }
    const int change = is_left_key(key) ? -1 : is_right_key(key) ? 1 : 0;
    if (change == 0) continue;
    // Left and right both flip the mark, as it has two states and the sign of the change does not
    // matter.
    if (selected_row == kSplitRow)
      toggle_split_mark(con, settings);
    else
      adjust_value(con, settings, selected_row, change);
  }
}

}  // namespace veldo
