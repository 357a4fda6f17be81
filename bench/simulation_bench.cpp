// Wall time to simulate whole workouts on the simulated host: the program from start-up to
// its end at the quit prompt, with the keys a user presses to choose the workout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "console/sim/sim_host.hpp"
#include "flow/screen_graph.hpp"

namespace veldo {
namespace {

Cycles at_seconds(double s) { return Cycles{static_cast<std::int64_t>(s * kCyclesPerSecond)}; }
double seconds_of(Cycles c) { return static_cast<double>(c.count()) / kCyclesPerSecond; }

KeyPress key(char c) { return KeyPress::key(char_key(c)); }
KeyPress scan(std::uint8_t code) { return KeyPress::key(scan_key(code)); }

// F1 on the title leads to the preset selection screen, whose marker stands on row 1;
// SPACE takes the row and SPACE again chooses a normal set.
void choose_preset_row_one(SimHost& host) {
  host.press(at_seconds(0.1), KeyPress::quit_key());
  host.press(at_seconds(0.5), key(' '));
  host.press(at_seconds(0.6), key(' '));
}

// Esc leads to the custom settings screen, where every value is pushed past its limit:
// 999 sets of 999 repetitions, power and return 9, rest 999. The keys come 1 ms apart, so
// that each is read before the next arrives.
void choose_largest_workout(SimHost& host, bool split) {
  double t = 0.5;
  const auto type = [&](const KeyPress& k) {
    host.press(at_seconds(t), k);
    t += 0.001;
  };
  host.press(at_seconds(0.1), KeyPress::quit_key());
  type(key(27));
  if (split) type(scan(scan::kRight));
  for (const int presses : {1009, 1009, 12, 12, 1009}) {
    type(scan(scan::kDown));
    for (int i = 0; i < presses; ++i) type(scan(scan::kRight));
  }
  type(key(' '));
}

// Every virtual hour the tone record is dropped, so that a run of thousands of hours keeps
// its memory bounded.
void forget_tones_hourly(SimHost& host, Cycles at) {
  host.observe(at, [&host, at](const SimHost&) {
    host.forget_tones();
    forget_tones_hourly(host, at + at_seconds(3600));
  });
}

struct Workout {
  double virtual_seconds = 0;  // from the first countdown to the quit prompt
  int exercise_phases = 0;
};

// Runs the program until the workout has ended at the quit prompt, or nothing if it does
// not get there.
std::optional<Workout> simulate(const std::function<void(SimHost&)>& choose) {
  struct WorkoutOver {};
  SimHost host;
  choose(host);
  forget_tones_hourly(host, at_seconds(3600));
  Console con(host);
  ProgramState program(con);
  Workout workout;
  std::optional<Cycles> began;
  try {
    run_screen_graph(program, [&](const ContinueAt& to) {
      if (to.to == GraphPoint::CountdownStart && !began) began = host.time();
      if (to.to == GraphPoint::ExercisePhase) ++workout.exercise_phases;
      if (to.to == GraphPoint::QuitPrompt && began) {
        workout.virtual_seconds = seconds_of(host.time() - *began);
        throw WorkoutOver{};
      }
    });
  } catch (const WorkoutOver&) {
    return workout;
  } catch (const SimStop&) {
  }
  return std::nullopt;
}

void run(benchmark::State& state, const std::function<void(SimHost&)>& choose, int sets) {
  Workout workout;
  for (auto _ : state) {
    const std::optional<Workout> w = simulate(choose);
    if (!w || w->exercise_phases != sets) {
      state.SkipWithError("the workout did not run all its sets to the quit prompt");
      return;
    }
    workout = *w;
  }
  state.counters["virtual_hours"] = workout.virtual_seconds / 3600;
  // How many seconds of the workout one second of wall time simulates.
  state.counters["speed"] = benchmark::Counter(workout.virtual_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// 4 sets of 10 repetitions, power 3, return 1, rest 90: about eight virtual minutes.
void BM_PresetRowOneWorkout(benchmark::State& state) { run(state, choose_preset_row_one, 4); }
BENCHMARK(BM_PresetRowOneWorkout)->Unit(benchmark::kMillisecond);

// Normal: 999 sets; split: 1000 sets of two sides each. Thousands of virtual hours, so
// each runs once.
void BM_LargestWorkout(benchmark::State& state) {
  const bool split = state.range(0) == 1;
  run(
      state, [split](SimHost& host) { choose_largest_workout(host, split); }, split ? 2000 : 999);
}
BENCHMARK(BM_LargestWorkout)->ArgName("split")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace veldo
