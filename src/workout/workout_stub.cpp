/*
 * Gives every workout entry point a body that goes straight to the quit prompt. The countdown,
 * exercise and rest steps do nothing here: the bodies ignore their arguments and change no
 * settings, so starting a workout leads at once to that prompt.
 */
#include "workout/countdown.hpp"
#include "workout/exercise_phase.hpp"
#include "workout/rest_phase.hpp"

namespace veldo {

void countdown_start(Program&) { continue_at(Point::QuitPrompt); }
void countdown_skipped_rest(Program&) { continue_at(Point::QuitPrompt); }
void countdown_count(Program&, int) { continue_at(Point::QuitPrompt); }
void exercise_phase(Program&) { continue_at(Point::QuitPrompt); }
void repetition_start(Program&, int) { continue_at(Point::QuitPrompt); }
void return_start(Program&, int) { continue_at(Point::QuitPrompt); }
void repetition_end(Program&, int) { continue_at(Point::QuitPrompt); }
void set_end(Program&) { continue_at(Point::QuitPrompt); }
void rest_phase(Program&) { continue_at(Point::QuitPrompt); }
void rest_count(Program&, int) { continue_at(Point::QuitPrompt); }
void rest_end(Program&) { continue_at(Point::QuitPrompt); }

}  // namespace veldo
