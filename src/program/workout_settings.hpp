#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// The mark of a set mode, and the one reading of it: between workouts the mark is empty,
// which is no split.
inline std::string set_mode_mark(bool split) { return std::string(1, split ? kSplitSetMark : kNormalSetMark); }
inline bool is_split(const WorkoutSettings& settings) { return settings.split_mark == set_mode_mark(true); }

// Limits that the custom settings screen keeps every number within.
inline constexpr std::int16_t custom_maximum = 999;
inline constexpr std::int16_t custom_minimum = 1;
inline constexpr std::int16_t count_maximum = 9;  // power_count and return_count
inline constexpr std::int16_t rest_minimum = 10;  // although the screen's label says 9

// Written each time the custom settings screen is entered; sets_total is left alone.
void load_custom_defaults(WorkoutSettings& settings);

// The built-in workouts as the preset selection screen lists them, ending with the marker.
// Every row is 29 characters: five right-aligned numbers in fixed columns.
inline constexpr std::string_view preset_end_marker = "?";
inline constexpr std::array<std::string_view, 6> preset_table = {
    "   4     10     3     1    90", "   3     10     3     2    60", "   3     10     4     3    60",
    "   3     10     3     2    30", "   3     10     4     3    30", preset_end_marker,
};

// Reads the five numbers of a 30-character preset row as read back from the screen (with a
// blank in position 2) into `settings`: sets_remaining and sets_total, reps_per_set,
// power_count, return_count, rest_count. split_mark is not touched.
void parse_preset_row(std::string_view row, WorkoutSettings& settings);

}  // namespace veldo
