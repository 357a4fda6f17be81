/*
 * Sets a stream's refill marks and converts between frames and clock time. An anchor pairs a
 * moment with a frame count; both conversions extrapolate from it, so each run needs its own.
 */
#include "console/sound/stream_pacing.hpp"

#include <algorithm>

#include "console/sound/tone_synth.hpp"

namespace veldo {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

std::int64_t frames_in(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  // Whole seconds are converted apart from the rest, which keeps the products small enough for 64
  // bits over long spans.
  return ns / kNsPerSecond * kSampleRate + ns % kNsPerSecond * kSampleRate / kNsPerSecond;
}

std::chrono::nanoseconds duration_of(std::int64_t frames) {
  const std::int64_t whole = frames / kSampleRate;
  const std::int64_t rest = frames % kSampleRate;
  return std::chrono::nanoseconds{whole * kNsPerSecond + (rest * kNsPerSecond + kSampleRate - 1) / kSampleRate};
}

void StreamPacing::configure(std::int64_t buffer_frames) {
  high_ = buffer_frames;
  lead_ = std::min(frames_in(kLead), buffer_frames / 2);
  // In a small buffer a quarter can fall below the lead; the lead then wins.
  low_ = std::clamp(buffer_frames / 4, lead_, std::max(lead_, frames_in(kMaxLowWater)));
}

void StreamPacing::anchor(Clock::time_point now, std::int64_t frames) {
  anchor_time_ = now;
  anchor_frames_ = frames;
}

std::int64_t StreamPacing::taken_by(Clock::time_point now) const {
  return anchor_frames_ + frames_in(std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_time_));
}

StreamPacing::Clock::time_point StreamPacing::time_taken(std::int64_t frames) const {
  return anchor_time_ + std::chrono::duration_cast<Clock::duration>(duration_of(frames - anchor_frames_));
}

}  // namespace veldo
