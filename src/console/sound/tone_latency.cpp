#include "console/sound/tone_latency.hpp"

#include <algorithm>
#include <cmath>

namespace veldo {

void ToneLatencies::add(std::chrono::nanoseconds latency) {
  if (bins_.empty()) bins_.assign(kBins, 0);
  const std::int64_t bin = std::clamp<std::int64_t>(
      latency.count() / std::chrono::nanoseconds(kBin).count(), 0, static_cast<std::int64_t>(kBins) - 1);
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
    if (seen >= std::max<std::int64_t>(rank, 1)) {
      return std::min(max_, std::chrono::nanoseconds(kBin) * static_cast<std::int64_t>(b + 1));
    }
  }
  return max_;
}

}  // namespace veldo
