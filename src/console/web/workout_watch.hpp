#pragma once
// Tells, from what a host sees, whether a workout runs: the screen must stay on then.
// Only the workout plays tones, so its first tone starts it. It ends where the program next
// waits for a key with no deadline at all, which a workout never does: each of its counts
// is a firing of the interval timer. That is the quit prompt, whether the last set ended
// or F1 was pressed.
#include "console/cycles.hpp"

namespace veldo::web {

class WorkoutWatch {
 public:
  // Each returns true when it changed whether a workout runs.
  bool tone_queued() { return set(true); }
  bool waiting_until(Cycles deadline) { return deadline == Cycles::max() && set(false); }
  bool in_workout() const { return in_workout_; }

 private:
  bool set(bool on) {
    const bool changed = on != in_workout_;
    in_workout_ = on;
    return changed;
  }
  bool in_workout_ = false;
};

}  // namespace veldo::web
