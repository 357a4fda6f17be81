/*
 * Gives the screens bodies that draw nothing and just pass control along. Title, closing steps,
 * introduction and quit prompt follow without a key press; after that the prompt and the preset
 * screen alternate, one key each, until a backslash at the prompt ends the program.
 */
#include "console/console.hpp"
#include "screens/custom_settings.hpp"
#include "screens/introduction_screen.hpp"
#include "screens/preset_selection.hpp"
#include "screens/quit_prompt.hpp"
#include "screens/title_screen.hpp"

namespace veldo {

void title_screen(Program&) { continue_at(Point::TitleClosingSteps); }
void title_closing_steps(Program&) { continue_at(Point::IntroductionScreen); }
void introduction_screen(Program&) { continue_at(Point::QuitPrompt); }
void quit_prompt(Program& p) {
  p.con.timer_off();
  // The first pass does not wait for a key.
  if (p.values.preset_seen == 0) continue_at(Point::PresetSelection);
  p.con.quit_trap_off();
  if (p.con.wait_key() == "\\") throw ProgramEnd{0};
  continue_at(Point::PresetSelection);
}
void preset_selection_screen(Program& p) {
  // Nonzero makes the next quit prompt wait.
  p.values.preset_seen = 9;
  p.values.set_number = 0;
  p.values.between_sets = false;
  p.con.quit_trap_off();
  (void)p.con.poll_key_until_pressed();
  continue_at(Point::QuitPrompt);
}
void custom_settings_screen(Program&) { continue_at(Point::QuitPrompt); }

}  // namespace veldo
