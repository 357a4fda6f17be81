#pragma once
// How long after its model start each tone's first sample leaves for the speaker. The sound
// thread alone sees this moment, so it keeps the figures for the benchmarks to read at the
// end; a histogram keeps their memory fixed however long the program runs.
#include <chrono>
#include <cstdint>
#include <vector>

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

}  // namespace veldo
