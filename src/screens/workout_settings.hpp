#pragma once
#include <cstdint>
#include <string>

namespace veldo {

// The one record that the setup screens fill and the workout run consumes.
struct WorkoutSettings {
  std::int16_t sets_remaining = 0;
  std::int16_t sets_total = 0;
  std::int16_t reps_per_set = 0;
  std::int16_t power_count = 0;
  std::int16_t return_count = 0;
  std::int16_t rest_count = 0;
  std::string split_mark;  // "X" normal, character 251 split, empty between workouts
};

inline constexpr char kNormalSetMark = 'X';
inline constexpr char kSplitSetMark = static_cast<char>(251);

}  // namespace veldo
