#pragma once
// Measuring rendered or captured sound: where the wave crosses zero upwards (interpolated
// between samples), the frequency those crossings give, and where the sound starts and ends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/cycles.hpp"
#include "console/host.hpp"

namespace veldo::test {

// Positions, in samples, where x goes from below zero to zero or above, within [from, to).
template <typename Sample>
std::vector<double> rising_crossings(std::span<const Sample> x, std::size_t from, std::size_t to) {
  std::vector<double> out;
  for (std::size_t i = from; i + 1 < to && i + 1 < x.size(); ++i) {
    const double a = static_cast<double>(x[i]);
    const double b = static_cast<double>(x[i + 1]);
    if (a < 0.0 && b >= 0.0) out.push_back(static_cast<double>(i) + a / (a - b));
  }
  return out;
}

// The frequency of the wave in [from, to), from its first and last upward crossing.
template <typename Sample>
std::optional<double> frequency_of(std::span<const Sample> x, std::size_t from, std::size_t to, int rate) {
  const std::vector<double> c = rising_crossings(x, from, to);
  if (c.size() < 2) return std::nullopt;
  return static_cast<double>(c.size() - 1) / (c.back() - c.front()) * rate;
}

struct Extent {
  std::size_t first = 0;  // first sample that is not zero
  std::size_t last = 0;   // last sample that is not zero
};

template <typename Sample>
std::optional<Extent> sound_extent(std::span<const Sample> x, std::size_t from, std::size_t to) {
  std::optional<Extent> e;
  for (std::size_t i = from; i < to && i < x.size(); ++i) {
    if (x[i] == Sample{}) continue;
    if (!e) e = Extent{i, i};
    e->last = i;
  }
  return e;
}

// A timeline of tones laid back to back from `start`, each given as (frequency, steps).
struct TonePlan {
  int frequency = 0;
  std::int64_t steps = 0;
};

inline std::vector<ToneSpan> back_to_back(Cycles start, std::span<const TonePlan> plans) {
  std::vector<ToneSpan> tones;
  Cycles t = start;
  for (const TonePlan& s : plans) {
    tones.push_back(ToneSpan{t, t + veldo::tone_steps(s.steps), s.frequency});
    t += veldo::tone_steps(s.steps);
  }
  return tones;
}

// The siren of the countdown: rising 800..900 Hz at f/2000 ticks, falling 500..400 Hz at
// f/3000 ticks, rising again; 63 tones.
inline std::vector<TonePlan> siren_plan(int low, int high, int rise, int fall) {
  std::vector<TonePlan> plans;
  const auto sweep_up = [&] {
    for (int f = low; f <= high; f += 5) plans.push_back({f, tone_steps_for_ticks(double(f) / rise)});
  };
  sweep_up();
  for (int f = 500; f >= 400; f -= 5) plans.push_back({f, tone_steps_for_ticks(double(f) / fall)});
  sweep_up();
  return plans;
}

}  // namespace veldo::test
