#pragma once
// Feeds the rendered tone timeline to one PCM device. It is serviced again and again with the
// time passed in, so the sound thread runs it on the steady clock and the tests run it on a
// virtual clock against a fake device.
//
// Model sample m (model time m / rate) is heard at wall time m / rate + latency. The device
// is paced by the clock (frames due = time since the stream started × rate + a lead of
// about two periods) as well as by its own fill, so a device that never blocks cannot make
// the thread spin or write ahead. The stream runs only while there is sound to play; each
// run of sound after silence starts it afresh, anchored with the device's delay.
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/sound/pcm_api.hpp"
#include "console/sound/tone_latency.hpp"
#include "console/sound/tone_synth.hpp"

namespace veldo {

struct SoundStats {
  std::int64_t frames_written = 0;
  std::int64_t write_calls = 0;
  std::int64_t recoveries = 0;
  std::int64_t open_attempts = 0;
  std::int64_t failures = 0;  // times the device was given up for dead
  bool device_open = false;
};

class PcmWriter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kLatency{30};
  static constexpr unsigned kRequestedBufferUs = 20'000;
  static constexpr std::chrono::milliseconds kStallLimit{500};
  static constexpr std::chrono::seconds kReopenInterval{3};
  static constexpr int kMaxRecoveriesPerSecond = 3;

  PcmWriter(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device);
  ~PcmWriter();
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;

  // Takes the tones that arrived since the last call, does all the work due at `now` and
  // returns when to be called again; nullopt means not before the next tone arrives.
  std::optional<Clock::time_point> service(Clock::time_point now, std::span<const ToneSpan> arrived);

  const SoundStats& stats() const { return stats_; }
  // Empty while sound works; otherwise one line saying that tones went unheard.
  std::string status_line() const;
  std::int64_t latency_samples() const { return latency_; }
  // When each tone's first sample left: the write's time plus the device's delay and the
  // sample's place in the chunk, against the tone's model start.
  const ToneLatencies& latencies() const { return latencies_; }
  std::int64_t period_frames() const { return period_; }
  std::int64_t buffer_frames() const { return buffer_; }
  std::int64_t lead_frames() const { return lead_; }

 private:
  enum class Mode { closed, stopped, running };

  std::int64_t sample_now(Clock::time_point now) const;
  Clock::time_point time_of_sample(std::int64_t sample) const;
  std::int64_t frames_since_anchor(Clock::time_point now) const;
  Clock::time_point anchor_plus(std::int64_t frames) const;

  void take(std::span<const ToneSpan> arrived);
  std::optional<Clock::time_point> service_closed(Clock::time_point now);
  std::optional<Clock::time_point> service_stopped(Clock::time_point now);
  std::optional<Clock::time_point> service_running(Clock::time_point now);

  bool open_device();
  bool start(Clock::time_point now);
  // The model sample that the next frame must carry to be heard on time.
  std::int64_t due_sample(Clock::time_point now, long delay) const;
  // A new start of the device: frame counts from zero, the next frame carrying `first_sample`.
  void restart(Clock::time_point now, std::int64_t first_sample);
  // Moves the pacing origin to now and the stream to `first_sample`.
  void skip_ahead(Clock::time_point now, std::int64_t first_sample);
  // Handles a failed call: recovers and skips ahead to now, or gives the device up.
  // Returns false when the device is gone. Not for -EAGAIN, which only waits.
  bool recover(Clock::time_point now, long err);
  void give_up(Clock::time_point now);
  void close_device();
  // Times the tone starts in the chunk of `written` frames that carries `next_sample_` on,
  // written when the device held `fill` frames not yet played.
  void time_starts(Clock::time_point now, std::int64_t fill, std::int64_t written);
  // Tones that start before `sample` and have not been timed never will be.
  void drop_starts_before(std::int64_t sample);

  ModelClock clock_;
  std::shared_ptr<PcmApi> api_;
  std::string device_;
  ToneSynth synth_;
  SoundStats stats_;

  Mode mode_ = Mode::closed;
  PcmHandle* pcm_ = nullptr;
  bool attempted_ = false;  // an open has been tried
  bool opened_ = false;     // a device has worked at some time
  bool unheard_ = false;    // tones went unheard: no device while they were due
  Clock::time_point next_open_{};

  std::int64_t latency_;  // samples
  std::int64_t period_ = 0;
  std::int64_t buffer_ = 0;
  std::int64_t lead_ = 0;
  std::int64_t bridge_;   // silence shorter than this keeps the stream running
  std::vector<std::int16_t> chunk_;

  // The running stream. Frame counts are since the device last started.
  Clock::time_point anchor_time_{};
  std::int64_t anchor_frames_ = 0;     // frames written at anchor_time_
  std::int64_t frames_written_ = 0;
  std::int64_t next_sample_ = 0;       // model sample the next frame carries
  std::int64_t sound_frames_end_ = 0;  // frame after the last audible one written
  // Model sample after the last audible one written. Before any, far back: a stream that
  // starts within a latency of the program's start carries model samples below zero.
  std::int64_t sound_until_ = std::numeric_limits<std::int64_t>::min() / 4;
  std::int64_t last_played_ = 0;
  Clock::time_point last_progress_{};
  std::deque<Clock::time_point> recent_recoveries_;

  struct PendingStart {
    std::int64_t first_sample;  // the tone's first sample as it is rendered
    Cycles start;
  };
  std::deque<PendingStart> starts_;  // audible tones whose first sample has not left yet
  ToneLatencies latencies_;
};

}  // namespace veldo
