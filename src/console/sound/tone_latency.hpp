#pragma once
// How long after its model start each tone's first sample leaves for the speaker. The sound
// thread alone sees this moment, so it keeps the figures for the benchmarks to read at the
// end; a histogram keeps their memory fixed however long the program runs.
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "console/host.hpp"
#include "console/model_clock.hpp"

namespace veldo {

class ToneLatencies {
 public:
  static constexpr std::chrono::microseconds kBin{20};
  static constexpr std::size_t kBins = 10'000;  // 200 ms; later ones go into the last bin

  void add(std::chrono::nanoseconds latency);
  // A tone whose first sample never left whole: its start was cut or not heard.
  void add_cut() { ++cut_; }

  std::int64_t count() const { return count_; }
  std::int64_t cut() const { return cut_; }
  std::chrono::nanoseconds min() const { return min_; }
  std::chrono::nanoseconds max() const { return max_; }
  std::chrono::nanoseconds mean() const;
  // The upper edge of the bin that holds quantile `q` (0..1); within one bin of the truth.
  std::chrono::nanoseconds quantile(double q) const;

 private:
  std::vector<std::int32_t> bins_;  // allocated at the first tone
  std::int64_t count_ = 0;
  std::int64_t cut_ = 0;
  std::chrono::nanoseconds sum_{0};
  std::chrono::nanoseconds min_{0};
  std::chrono::nanoseconds max_{0};
};

// The bookkeeping behind those figures: the audible tones whose first sample has not been
// written yet, each timed as the write that carries it goes out.
class ToneStartTimes {
 public:
  explicit ToneStartTimes(ModelClock clock) : clock_(clock) {}

  // An audible tone of model start `start` whose first sample, as rendered, is `first_sample`.
  void expect(std::int64_t first_sample, Cycles start);
  // Frames carrying samples [from, from + count) went out, the first of them to be heard at
  // `first_heard`. A tone that starts before `from` was skipped over and counts as cut.
  void written(std::int64_t from, std::int64_t count, std::chrono::steady_clock::time_point first_heard);
  // Tones that start before `sample` and have not been timed never will be; returns how many.
  std::int64_t drop_before(std::int64_t sample);
  // The model start of the earliest tone not yet timed.
  const Cycles* earliest() const { return pending_.empty() ? nullptr : &pending_.front().start; }

  const ToneLatencies& latencies() const { return latencies_; }

 private:
  struct Pending {
    std::int64_t first_sample;
    Cycles start;
  };
  ModelClock clock_;
  std::deque<Pending> pending_;
  ToneLatencies latencies_;
};

}  // namespace veldo
