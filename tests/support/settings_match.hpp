#pragma once
// A workout's settings as a test expects them, compared field by field in one line.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "program/workout_settings.hpp"

namespace veldo::test {

struct Workout {
  int sets, reps, power, ret, rest;
  std::optional<std::string> split_mark{};  // nullopt: not looked at
  std::optional<int> total{};               // sets_total, where it is not `sets`
};

// Every field that differs from `want`, named.
inline ::testing::AssertionResult settings_are(const WorkoutSettings& s, const Workout& want) {
  std::ostringstream wrong;
  auto check = [&](const char* name, const auto& got, const auto& expected) {
    if (got != expected) wrong << " " << name << " " << got << " (want " << expected << ")";
  };
  check("sets_remaining", s.sets_remaining, want.sets);
  check("sets_total", s.sets_total, want.total.value_or(want.sets));
  check("reps_per_set", s.reps_per_set, want.reps);
  check("power_count", s.power_count, want.power);
  check("return_count", s.return_count, want.ret);
  check("rest_count", s.rest_count, want.rest);
  if (want.split_mark) check("split_mark", s.split_mark, *want.split_mark);
  if (wrong.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "settings:" << wrong.str();
}

}  // namespace veldo::test
