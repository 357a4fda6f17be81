#pragma once
// How the workout run reads the set mode from `split_mark`.
#include <string>

#include "program/workout_settings.hpp"

namespace veldo {

inline bool is_split_mark(const std::string& split_mark) {
  return split_mark.size() == 1 && split_mark[0] == kSplitSetMark;
}

// What follows "REPS " in the exercise heading and "reps " in the completion line.
inline std::string reps_suffix(const WorkoutSettings& settings) {
  return is_split_mark(settings.split_mark) ? "* 2" : "";
}

}  // namespace veldo
