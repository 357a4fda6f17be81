/*
 * Measures how long after its model start each tone is heard. Starts wait in a queue until a write
 * reaches them, which adds a latency to the histogram or counts the tone as cut. They must be
 * queued in ascending sample order, since only the front is examined.
 */
#include "console/sound/tone_latency.hpp"

#include <algorithm>
#include <cmath>

#include "console/sound/stream_pacing.hpp"

namespace veldo {

void ToneLatencies::add(std::chrono::nanoseconds latency) {
  if (bins_.empty()) bins_.assign(kBins, 0);
  // A negative latency lands in bin 0, while min, max and sum keep the exact value.
  const std::int64_t bin = std::clamp<std::int64_t>(latency.count() / std::chrono::nanoseconds(kBin).count(), 0,
                                                    static_cast<std::int64_t>(kBins) - 1);
  ++bins_[static_cast<std::size_t>(bin)];
  min_ = count_ == 0 ? latency : std::min(min_, latency);
  max_ = count_ == 0 ? latency : std::max(max_, latency);
  sum_ += latency;
  ++count_;
}

std::chrono::nanoseconds ToneLatencies::mean() const {
  return count_ == 0 ? std::chrono::nanoseconds{0} : sum_ / count_;
}

std::chrono::nanoseconds ToneLatencies::quantile(double q) const {
  if (count_ == 0) return std::chrono::nanoseconds{0};
  const auto rank = static_cast<std::int64_t>(std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(count_)));
  std::int64_t seen = 0;
  for (std::size_t b = 0; b < bins_.size(); ++b) {
    seen += bins_[b];
    // Rank 0, from q = 0, is raised to 1; otherwise an empty first bin would match.
    if (seen >= std::max<std::int64_t>(rank, 1)) {
      // A single latency of 45 us sits in bin 2, whose upper edge is 60 us; the cap returns 45.
      return std::min(max_, std::chrono::nanoseconds(kBin) * static_cast<std::int64_t>(b + 1));
    }
  }
  return max_;
}

void ToneStartTimes::expect(std::int64_t first_sample, Cycles start) { pending_.push_back({first_sample, start}); }

void ToneStartTimes::written(std::int64_t from, std::int64_t count, std::chrono::steady_clock::time_point first_heard) {
  while (!pending_.empty() && pending_.front().first_sample < from + count) {
    const Pending p = pending_.front();
    pending_.pop_front();
    if (p.first_sample < from) {
      latencies_.add_cut();
      continue;
    }
    // With `from` 1000, a tone at 1480 is heard 480 samples after `first_heard`.
    const auto offset = duration_of(p.first_sample - from);
    latencies_.add(std::chrono::duration_cast<std::chrono::nanoseconds>(first_heard + offset - clock_.at(p.start)));
  }
}

std::int64_t ToneStartTimes::drop_before(std::int64_t sample) {
  std::int64_t dropped = 0;
  // A tone starting exactly at `sample` stays queued.
  while (!pending_.empty() && pending_.front().first_sample < sample) {
    pending_.pop_front();
    latencies_.add_cut();
    ++dropped;
  }
  return dropped;
}

}  // namespace veldo
