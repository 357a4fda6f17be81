/*
 * Runs one workout from its first countdown to the quit prompt and logs every point it passes. The
 * constructor loads the plan into the program's values and installs a hook that stores the time,
 * the tone count, the set values and the screen at each entry. The hook also presses F1 for
 * triggers, which therefore have to be added before run(). The queries read the finished log, and
 * the two bar functions turn screen columns into strings that tests can compare.
 */
#include "workout/workout_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace veldo::test {

WorkoutRun::WorkoutRun(const WorkoutPlan& plan) {
  ProgramWideValues& v = run_.program.values;
  // As the preset selection screen and the set-mode prompt leave them.
  v.preset_seen = 9;
  // The countdown raises the set number, so starting from 0 makes the first set number 1.
  v.set_number = 0;
  v.between_sets = false;
  v.sets_evened = false;
  v.second_side = false;
  v.settings.sets_remaining = plan.sets;
  v.settings.sets_total = plan.sets;
  v.settings.reps_per_set = plan.reps;
  v.settings.power_count = plan.power;
  v.settings.return_count = plan.ret;
  v.settings.rest_count = plan.rest;
  v.settings.split_mark = std::string(1, plan.split ? kSplitSetMark : kNormalSetMark);

  run_.stop_on = Point::QuitPrompt;
  // Far beyond any workout the tests run; a run that loops stops here instead of filling memory.
  run_.host.stop_at(at_seconds(3 * 3600));
  // The hook holds a pointer to this object, so the object must stay where it was built for as
  // long as the hook can be called.
  run_.on_entry = [this](const ContinueAt& to, const ProgramState& p) {
    const WorkoutSettings& s = p.values.settings;
    entries_.push_back({to, run_.host.time(), run_.host.tones().size(), p.values.set_number, s.sets_remaining,
                        s.sets_total, p.values.second_side, p.values.between_sets, run_.con.screen()});
    // The count drops only on matching entries and passes 0 once, so each trigger presses F1 a
    // single time.
    for (Trigger& t : triggers_)
      if (t.point == to.to && t.arg == to.arg && --t.nth == 0) run_.host.press(run_.host.time() + t.delay, f1());
  };
}

void WorkoutRun::f1_after(Point point, int arg, int nth, Cycles delay) { triggers_.push_back({point, arg, nth, delay}); }

bool WorkoutRun::run() {
  run_.run_from({Point::CountdownStart});
  return run_.reached_stop;
}

std::vector<Entry> WorkoutRun::entries_of(Point point) const {
  std::vector<Entry> out;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
               [point](const Entry& e) { return e.point.to == point; });
  return out;
}

std::vector<Entry> WorkoutRun::entries_of(Point point, int arg) const {
  std::vector<Entry> out;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
               [point, arg](const Entry& e) { return e.point.to == point && e.point.arg == arg; });
  return out;
}

// Counts matches from 1. Without a match the test is marked as failed but goes on, with the last
// entry standing in for the missing one.
const Entry& WorkoutRun::entry(Point point, int arg, int nth) const {
  for (const Entry& e : entries_)
    if (e.point.to == point && e.point.arg == arg && --nth == 0) return e;
  ADD_FAILURE() << "no such entry: point " << static_cast<int>(point) << " arg " << arg;
  return entries_.back();
}

// The tones queued from one entry up to the other, found by the queue length stored with each;
// `from` must not come after `to`.
std::vector<ToneSpan> WorkoutRun::tones_queued(const Entry& from, const Entry& to) const {
  const auto& all = tones();
  return {all.begin() + static_cast<std::ptrdiff_t>(from.tones_before),
          all.begin() + static_cast<std::ptrdiff_t>(to.tones_before)};
}

std::string bar_track(const Screen& screen, int column) {
  std::string picture;
  for (int row = 1; row <= kRows; ++row) {
    const std::string cells = row_text(screen, row, column, column + 4);
    if (cells == "\x11\xC4\xEF\xC4\x10") {
      picture += 'M';
    } else if (cells == "  \xDB  ") {
      picture += '|';
    } else if (cells == "     ") {
      picture += ' ';
    } else {
      // An unexpected pattern becomes a character that no expected track contains, so the
      // comparison fails and shows the row.
      picture += '?';
    }
  }
  return picture;
}

std::string track_with_marker_at(int marker_row) {
  std::string picture(kRows, ' ');
  picture[static_cast<std::size_t>(marker_row - 1)] = 'M';
  // The shaft ends at row 23: a marker at 21 has shaft in rows 22 and 23, and one at 23 has none.
  for (int row = marker_row + 1; row <= 23; ++row) picture[static_cast<std::size_t>(row - 1)] = '|';
  return picture;
}

}  // namespace veldo::test
