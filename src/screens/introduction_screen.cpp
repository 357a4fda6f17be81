/*
 * Shows the introduction text with a boxed notice below it, then waits for the space bar and
 * continues at the quit prompt. The text flows from the cursor row by row, while the box and the
 * prompt line are placed at fixed positions.
 */
#include "screens/introduction_screen.hpp"

#include "console/console.hpp"
#include "elements/frame.hpp"

namespace veldo {

void introduction_screen(ProgramState& program) {
  Console& con = program.con;
  // Nothing here clears the screen or places the cursor, so the step before must leave it at the
  // top left. The text then fills rows 1 to 17 and ends just above the box at row 18.
  con.print_line("The author of this program likes to exercise and lift weights but dislikes");
  con.print_line("counting sets, repititions and pauses during power and negative movements.");
  con.print_line("This program was created to eliminate this problem by providing both visual");
  con.print_line("and audio counts for the user.");
  con.print_line("Exercise counts for sets, reps, etc may be entered from either pre-selected");
  con.print_text("or custom values entered by you");
  con.print_line(".");
  con.print_line("Program segments and sound identifiers follow:");
  con.print_line("COUNTDOWN: 9 counts prior to exercise start. The set number is indicated by");
  con.print_line("beeps at start of countdown. 3 short sirens at end of countdown indicate");
  con.print_text("exercise is about to begin.");
  // Too long for the rest of row 10, so it starts on row 11.
  con.print_line("EXERCISE: Beeps will sound for the count selected for the power movement.");
  con.print_line("Higher pitched beeps will sound for the repition following every fourth");
  con.print_line("rep. Buzzes will sound for the negative count selected. A siren indicates");
  con.print_line("the set is completed.");
  con.print_line("REST: Beeps will sound during the rest period each time a multiple of 10 is");
  con.print_line("reached. For example 3 beeps equal about 30 seconds for the next set to begin.");
  con.print_line("At the ten second mark, the program will return to countdown.");
  con.set_colours(PcColour::White, PcColour::Red);
  // The frame leaves its colours in force, which makes the notice white on red. Its inside spans
  // columns 18 to 65, so text from column 19 keeps one blank after the border.
  draw_frame(con, PcColour::White, PcColour::Red, {.top = 18, .bottom = 23, .left = 16, .right = 65});
  con.locate(19, 19);
  con.print_text("DISCUSS ANY EXERCISE PROGRAM WITH YOUR DOCTOR.");
  con.locate(20, 19);
  con.print_text("THIS PROGRAM IS NOT AN EXERCISE TRAINER, TUTOR");
  con.locate(21, 19);
  con.print_line("OR ADVISOR. THIS PROGRAM OFFERS NO PROMISES,");
  con.locate(22, 19);
  con.print_text("WARRANTIES OR GUARANTEES OF ANY KIND. ");
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.locate(25, 1, Visibility::Shown);
  con.print_text("SPACE cont");
  // Keys other than the space bar are dropped. The quit trap is left as it was; while it is on, F1
  // leaves through quit_handler instead.
  while (con.poll_key_until_pressed() != " ") {
  }
  continue_at(GraphPoint::QuitPrompt);
}

}  // namespace veldo
