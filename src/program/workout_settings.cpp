#include "program/workout_settings.hpp"

#include <algorithm>

namespace veldo {

namespace {

// The 1-based first position of each 4-character window of a preset row, in the order
// sets, reps_per_set, power_count, return_count, rest_count.
constexpr std::array<std::size_t, 5> kWindowStarts = {1, 8, 14, 20, 26};
constexpr std::size_t kWindowWidth = 4;

// Blanks are skipped and digits accumulate; anything else ends the number. No digit gives 0.
std::int16_t window_value(std::string_view row, std::size_t start) {
  const std::string_view window = row.substr(std::min(start - 1, row.size()), kWindowWidth);
  int value = 0;
  for (const char c : window) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return static_cast<std::int16_t>(value);
}

}  // namespace

void load_custom_defaults(WorkoutSettings& settings) {
  settings.split_mark = set_mode_mark(false);
  settings.sets_remaining = 3;
  settings.reps_per_set = 10;
  settings.power_count = 4;
  settings.return_count = 2;
  settings.rest_count = 60;
}

void parse_preset_row(std::string_view row, WorkoutSettings& settings) {
  settings.sets_remaining = window_value(row, kWindowStarts[0]);
  settings.sets_total = settings.sets_remaining;
  settings.reps_per_set = window_value(row, kWindowStarts[1]);
  settings.power_count = window_value(row, kWindowStarts[2]);
  settings.return_count = window_value(row, kWindowStarts[3]);
  settings.rest_count = window_value(row, kWindowStarts[4]);
}

}  // namespace veldo
