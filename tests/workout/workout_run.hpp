#pragma once
// A workout started the way the set-mode prompt leaves it, run on the simulated host to the
// quit prompt, with a trace of every point entered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.hpp"
#include "support/harness.hpp"

namespace veldo::test {

struct WorkoutPlan {
  std::int16_t sets = 1;
  std::int16_t reps = 1;
  std::int16_t power = 1;
  std::int16_t ret = 1;
  std::int16_t rest = 10;
  bool split = false;
};

// Preset row 1: 4 sets of 10 repetitions, power 3, return 1, rest 90.
inline constexpr WorkoutPlan kPresetRowOne{4, 10, 3, 1, 90};

// One point entered, with the program as it stood just before the point ran.
struct Entry {
  ContinueAt point;
  Cycles at;
  std::size_t tones_before = 0;  // tones logged so far
  std::int16_t set_number = 0;
  std::int16_t sets_remaining = 0;
  std::int16_t sets_total = 0;
  bool second_side = false;
  bool between_sets = false;
  Screen screen;  // as the previous point left it
};

class WorkoutRun {
 public:
  explicit WorkoutRun(const WorkoutPlan& plan);

  // Presses F1 `delay` after the `nth` entry (from 1) of `point` with `arg`.
  void f1_after(Point point, int arg, int nth, Cycles delay);
  // Runs to the quit prompt; false if the run stopped anywhere else.
  bool run();

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry> entries_of(Point point) const;
  std::vector<Entry> entries_of(Point point, int arg) const;
  // The `nth` entry (from 1) of `point` with `arg`; fails the test if there is none.
  const Entry& entry(Point point, int arg = 0, int nth = 1) const;
  // The tones put on the timeline between two entries.
  std::vector<ToneSpan> tones_queued(const Entry& from, const Entry& to) const;
  const std::vector<ToneSpan>& tones() const { return run_.host.tones(); }
  ProgramRun& program_run() { return run_; }

 private:
  struct Trigger {
    Point point;
    int arg;
    int nth;
    Cycles delay;
  };
  ProgramRun run_;
  std::vector<Entry> entries_;
  std::vector<Trigger> triggers_;
};

// A bar track, rows 1 to 25 from `column`: 'M' the bar marker, '|' the shaft, ' ' empty,
// '?' anything else.
std::string bar_track(const Screen& screen, int column);
// The picture of a track with the marker at `marker_row` and the shaft below it to row 23.
std::string track_with_marker_at(int marker_row);

}  // namespace veldo::test
