#include "flow/screen_graph.hpp"

#include "flow/run.hpp"
#include "screens/custom_settings.hpp"
#include "screens/introduction_screen.hpp"
#include "screens/preset_selection.hpp"
#include "screens/quit_prompt.hpp"
#include "screens/title_screen.hpp"
#include "workout/countdown.hpp"
#include "workout/exercise_phase.hpp"
#include "workout/rest_phase.hpp"

namespace veldo {

void start_up(ProgramState& program) {
  Console& con = program.con;
  // F1 reads as kQuitKeyText while the trap is off; the console knows that text.
  con.quit_trap_on([&program] { quit_handler(program); });
  con.clear_screen();
  program.values.bar_marker = {'\x11', '\xC4', '\xEF', '\xC4', '\x10'};
  continue_at(GraphPoint::TitleScreen);
}

void quit_handler(ProgramState& program) {
  // Every point it continues at stops the timer among its first steps; stopping it here
  // already keeps a firing in between from running the abandoned screen's next count.
  program.con.timer_off();
  program.con.clear_screen();
  if (program.values.between_sets) {
    program.values.between_sets = false;
    continue_at(GraphPoint::CountdownSkippedRest);
  }
  continue_at(GraphPoint::QuitPrompt);
}

namespace {

// The screen graph's one switch, inlined into the control loop: every `continue at` unwinds
// through one frame fewer.
[[noreturn, gnu::always_inline]] inline void enter(ProgramState& p, const ContinueAt& point) {
  switch (point.to) {
    case GraphPoint::TitleScreen: title_screen(p);
    case GraphPoint::TitleClosingSteps: title_closing_steps(p);
    case GraphPoint::IntroductionScreen: introduction_screen(p);
    case GraphPoint::QuitPrompt: quit_prompt(p);
    case GraphPoint::PresetSelection: preset_selection_screen(p);
    case GraphPoint::CustomSettings: custom_settings_screen(p);
    case GraphPoint::CountdownStart: countdown_start(p);
    case GraphPoint::CountdownSkippedRest: countdown_skipped_rest(p);
    case GraphPoint::CountdownCount: countdown_count(p, point.arg);
    case GraphPoint::ExercisePhase: exercise_phase(p);
    case GraphPoint::RepetitionStart: repetition_start(p, point.arg);
    case GraphPoint::ReturnStart: return_start(p, point.arg);
    case GraphPoint::RepetitionEnd: repetition_end(p, point.arg);
    case GraphPoint::SetEnd: set_end(p);
    case GraphPoint::RestPhase: rest_phase(p);
    case GraphPoint::RestCount: rest_count(p, point.arg);
    case GraphPoint::RestEnd: rest_end(p);
  }
  __builtin_unreachable();
}

}  // namespace

void run_point(ProgramState& p, const ContinueAt& point) { enter(p, point); }

int run_screen_graph(ProgramState& program, const std::function<void(const ContinueAt&)>& entered,
                     std::optional<ContinueAt> instead) {
  ContinueAt next{GraphPoint::TitleScreen};
  try {
    start_up(program);
  } catch (const ContinueAt& to) {
    program.con.continued();
    next = instead.value_or(to);
  }
  for (;;) {
    if (entered) entered(next);
    try {
      enter(program, next);
    } catch (const ContinueAt& to) {
      program.con.continued();
      next = to;
    } catch (const EndProgram& end) {
      program.con.present();
      return end.status;
    }
  }
}

int run_program(Host& host) {
  Console con(host);
  ProgramState program(con);
  return run_screen_graph(program);
}

}  // namespace veldo
