#pragma once
// One PCM device and the rules for giving it up: opened with a large buffer, recovered after
// an underrun, and counted as dead when a recovery fails, the device is disconnected, more
// than a few recoveries come in a second or nothing moves for a while with data queued. A
// dead device is closed and may be opened again a few seconds later. Every call keeps
// ALSA's negative-errno results; the writer decides what a result means for the stream.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "console/sound/pcm_api.hpp"

namespace veldo {

struct SoundStats {
  std::int64_t frames_written = 0;
  std::int64_t write_calls = 0;
  std::int64_t wakes = 0;  // times the writer was serviced
  std::int64_t recoveries = 0;
  std::int64_t open_attempts = 0;
  std::int64_t failures = 0;  // times the device was given up for dead
  bool device_open = false;
};

class PcmDevice {
 public:
  using Clock = std::chrono::steady_clock;

  // Hundreds of milliseconds, so that the writer can sleep while the device plays what is
  // known. A run still starts as soon as its first few milliseconds are written.
  static constexpr unsigned kRequestedBufferUs = 500'000;
  static constexpr unsigned long kStartThreshold = 240;
  static constexpr std::chrono::milliseconds kStallLimit{500};
  static constexpr std::chrono::seconds kReopenInterval{3};
  static constexpr int kMaxRecoveriesPerSecond = 3;

  // A null `api` means there is no library: nothing is ever opened.
  PcmDevice(std::shared_ptr<PcmApi> api, std::string name);
  ~PcmDevice();
  PcmDevice(const PcmDevice&) = delete;
  PcmDevice& operator=(const PcmDevice&) = delete;

  bool has_library() const { return api_ != nullptr; }
  bool is_open() const { return pcm_ != nullptr; }
  bool attempted() const { return stats_.open_attempts > 0; }
  bool ever_opened() const { return ever_opened_; }
  const std::string& name() const { return name_; }
  const SoundStats& stats() const { return stats_; }
  SoundStats& stats() { return stats_; }

  // The earliest moment for the next open: at once the first time, a reopen interval after
  // a failure or a give-up.
  Clock::time_point next_open() const { return next_open_; }
  bool open(Clock::time_point now);

  std::int64_t period_frames() const { return period_; }
  std::int64_t buffer_frames() const { return buffer_; }

  // Makes the device ready for a new run, empty. False when it has been given up.
  bool prepare(Clock::time_point now);
  // snd_pcm_avail_delay and snd_pcm_writei as they are.
  int avail_delay(long* avail, long* delay);
  long write(std::span<const std::int16_t> frames);
  // Recovers from a failed call. False when the device has been given up instead.
  bool recover(Clock::time_point now, long err);
  // Ends the run, throwing away whatever is queued. False when it has been given up.
  bool drop(Clock::time_point now);

  // The device has played `played` frames of the run by `now`.
  void note_progress(Clock::time_point now, std::int64_t played);
  // Nothing is queued, so nothing can be stuck.
  void note_progress(Clock::time_point now) { last_progress_ = last_check_ = now; }
  // Nothing has moved for the stall limit.
  bool stalled(Clock::time_point now) const { return now - last_progress_ > kStallLimit; }
  Clock::time_point stall_deadline() const { return last_progress_ + kStallLimit; }

  void give_up(Clock::time_point now);

 private:
  void close();

  std::shared_ptr<PcmApi> api_;
  std::string name_;
  PcmHandle* pcm_ = nullptr;
  bool ever_opened_ = false;
  Clock::time_point next_open_{};
  std::int64_t period_ = 0;
  std::int64_t buffer_ = 0;
  std::int64_t last_played_ = 0;
  Clock::time_point last_progress_{};
  Clock::time_point last_check_{};
  std::deque<Clock::time_point> recent_recoveries_;
  SoundStats stats_;
};

}  // namespace veldo
