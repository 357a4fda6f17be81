#pragma once
// The points of the screen graph, `continue at`, and the values that cross screens.
#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "program/workout_settings.hpp"

namespace veldo {

enum class GraphPoint : std::uint8_t {
  TitleScreen,
  TitleClosingSteps,
  IntroductionScreen,
  QuitPrompt,
  PresetSelection,
  CustomSettings,
  CountdownStart,
  CountdownSkippedRest,
  CountdownCount,  // arg: the count, 9..1
  ExercisePhase,
  RepetitionStart,  // arg: the repetition number
  ReturnStart,      // arg: the repetition number
  RepetitionEnd,    // arg: the repetition number
  SetEnd,
  RestPhase,
  RestCount,  // arg: the rest count
  RestEnd,
};

// Thrown to leave whatever runs, any number of handlers deep, for another point.
struct ContinueAt {
  GraphPoint to;
  int arg = 0;
};

// Thrown by the quit prompt to end the program.
struct EndProgram {
  int status = 0;
};

// The values that cross screens, from start-up to the end.
struct ProgramWideValues {
  std::int16_t set_number = 0;
  bool between_sets = false;
  std::int16_t preset_seen = 0;
  bool sets_evened = false;
  bool second_side = false;
  std::string bar_marker;
  std::int16_t previous_row = 0;  // the preset screen's marker row, kept across visits
  WorkoutSettings settings;
};

// The countdown's count in progress, 9 down to 1. A firing can come while a later count is
// still being drawn (a siren held up by a full tone queue), before that count has armed its
// own handler; the tick then reads this count, not the one that armed the timer.
struct CountdownValues {
  std::int16_t count = 0;
};

// The values of the exercise phase, which live from its start to its end.
struct ExerciseValues {
  std::int16_t tick_count = 0;
  std::int16_t bar_row = 0;
};

// What the control loop owns and hands to every screen and workout step: the console and
// every value that outlives a step.
struct ProgramState {
  explicit ProgramState(Console& c) : con(c) {}
  Console& con;
  ProgramWideValues values;
  CountdownValues countdown;
  ExerciseValues exercise;
};

[[noreturn, gnu::always_inline]] inline void continue_at(GraphPoint to, int arg = 0) { throw ContinueAt{to, arg}; }

}  // namespace veldo
