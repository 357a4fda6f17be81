/*
 * Resets the state that belongs to one workout, then asks whether to leave the program or return
 * to the preset screen. Leaving is done by throwing EndProgram with status 0; the other ways out
 * go to PresetSelection.
 */
#include "screens/quit_prompt.hpp"

#include "console/console.hpp"
#include "elements/frame.hpp"

namespace veldo {

void quit_prompt(ProgramState& program) {
  Console& con = program.con;
  ProgramWideValues& values = program.values;
  values.settings.split_mark.clear();
  // Cleared so that even_split_sets can round up the next workout's set count.
  values.sets_evened = false;
  values.second_side = false;
  con.set_colours(PcColour::Green, PcColour::White);
  con.clear_screen();
  con.timer_off();
  con.locate(kUnchanged, kUnchanged, Visibility::Shown);
  draw_frame(con, PcColour::Green, PcColour::White, {.top = 12, .bottom = 16, .left = 18, .right = 55});
  // On the way from the introduction nothing has been chosen yet, so there is nothing to ask.
  if (values.preset_seen == 0) continue_at(GraphPoint::PresetSelection);
  con.locate(14, 21);
  draw_key_caption(con, KeyCaption::F1);
  con.print_text(" exits program ");
  draw_key_caption(con, KeyCaption::Space);
  con.print_text(" continues ");
  con.locate(14, 20);
  con.quit_trap_off();
  // Any key but the quit key continues, not just the Space named in the caption.
  if (is_quit_key(con.wait_key())) {
    con.set_colours(PcColour::LightGrey, PcColour::Black);
    con.clear_screen();
    throw EndProgram{0};
  }
  continue_at(GraphPoint::PresetSelection);
}

}  // namespace veldo
