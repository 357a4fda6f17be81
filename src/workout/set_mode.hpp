#pragma once
// What the workout run shows of the set mode.
#include <string>

#include "program/workout_settings.hpp"

namespace veldo {

// What follows "REPS " in the exercise heading and "reps " in the completion line.
inline std::string reps_suffix(const WorkoutSettings& settings) { return is_split(settings) ? "* 2" : ""; }

}  // namespace veldo
