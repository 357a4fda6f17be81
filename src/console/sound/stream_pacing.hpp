#pragma once
// The pacing of a running stream by the monotonic clock: from the moment a run starts the
// device takes one frame per 1/rate s, so the clock alone says how many frames it holds.
// That keeps a device that never blocks (ALSA's null device) from making the writer spin,
// and it tells the writer when to wake: when the frames written ahead run low, or when the
// last audible frame has been played.
#include <chrono>
#include <cstdint>

namespace veldo {

class StreamPacing {
 public:
  using Clock = std::chrono::steady_clock;

  // Enough to outlast a late wake-up.
  static constexpr std::chrono::milliseconds kLead{10};
  // Refilled at most this far before the frames written ahead run out: the wake-ups, not
  // the device's periods, set how often the writer runs.
  static constexpr std::chrono::milliseconds kMaxLowWater{100};

  // The device's buffer, in frames.
  void configure(std::int64_t buffer_frames);
  std::int64_t lead() const { return lead_; }
  // The writer refills when this little is left, and fills up to `high()`.
  std::int64_t low() const { return low_; }
  std::int64_t high() const { return high_; }

  // The device takes frame `frames` of the run at `now`.
  void anchor(Clock::time_point now, std::int64_t frames);
  // Frames the device has taken by `now`.
  std::int64_t taken_by(Clock::time_point now) const;
  // When the device has taken `frames`, rounded up.
  Clock::time_point time_taken(std::int64_t frames) const;

 private:
  std::int64_t lead_ = 0;
  std::int64_t low_ = 0;
  std::int64_t high_ = 0;
  Clock::time_point anchor_time_{};
  std::int64_t anchor_frames_ = 0;
};

// Frames in `d` at the sample rate, rounded down, and the time `frames` take, rounded up.
std::int64_t frames_in(std::chrono::nanoseconds d);
std::chrono::nanoseconds duration_of(std::int64_t frames);

}  // namespace veldo
