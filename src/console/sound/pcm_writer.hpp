#pragma once
// The sound thread's loop: joins the scheduler's decisions to the stream's calls. It is
// serviced again and again with the time passed in, so the sound thread runs it on the
// steady clock and the tests run it on a virtual clock against a fake device.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/model_clock.hpp"
#include "console/sound/pcm_api.hpp"
#include "console/sound/pcm_stream.hpp"
#include "console/sound/stream_scheduler.hpp"
#include "console/sound/tone_latency.hpp"

namespace veldo {

// Whether tones have gone unheard, for the line printed after exit.
struct SoundHealth {
  bool device_open = false;
  bool unheard = false;           // tones were due while no device played them
  std::optional<Cycles> waiting;  // the earliest audible tone held while no device is open
  std::string line;               // what to print if tones went unheard
};

class PcmWriter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kLatency = StreamScheduler::kLatency;
  static constexpr std::chrono::milliseconds kStallLimit = PcmStream::kStallLimit;
  static constexpr std::chrono::seconds kReopenInterval = PcmStream::kReopenInterval;
  // A prepare that takes this long waits on a sound server (a device's takes microseconds).
  static constexpr std::chrono::milliseconds kServerPrepare{1};

  // `missing` says why `api` is null, for the line printed after exit.
  PcmWriter(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device, std::string missing = "");
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;

  // Takes the tones that arrived since the last call, does all the work due at `now` and
  // returns when to be called again; nullopt means not before the next tone arrives.
  std::optional<Clock::time_point> service(Clock::time_point now, std::span<const ToneSpan> arrived);

  // Where the time is read again after a call that may take a while; without one, calls
  // take no time (a virtual clock).
  void set_time_source(std::function<Clock::time_point()> source) { time_source_ = std::move(source); }

  static Clock::time_point hand_over_by(const ModelClock& clock, const ToneSpan& tone) {
    return StreamScheduler::hand_over_by(clock, tone);
  }

  // The end: the stream is closed, whatever it still holds is dropped.
  void close();

  const SoundStats& stats() const { return stream_.stats(); }
  SoundHealth health() const;
  // The same into `health`, whose line keeps its storage: the sound thread fills one at
  // every wake-up.
  void health_into(SoundHealth& health) const;
  // Empty unless tones were due by `now` and went unheard; otherwise one line saying so.
  std::string status_line(Clock::time_point now) const;
  std::int64_t latency_samples() const { return schedule_.latency_samples(); }
  const ToneLatencies& latencies() const { return schedule_.latencies(); }
  std::int64_t unplaced_runs() const { return schedule_.unplaced_runs(); }
  std::int64_t period_frames() const { return stream_.period_frames(); }
  std::int64_t buffer_frames() const { return stream_.buffer_frames(); }
  std::int64_t lead_frames() const { return schedule_.lead_frames(); }
  std::int64_t low_water_frames() const { return schedule_.low_water_frames(); }
  const std::string& device_name() const { return stream_.name(); }

 private:
  std::optional<Clock::time_point> service_closed(Clock::time_point now);
  std::optional<Clock::time_point> service_stopped(Clock::time_point now);
  std::optional<Clock::time_point> service_running(Clock::time_point now);
  // Writes what the scheduler sends out, given the stream's `fill`.
  std::optional<Clock::time_point> write(Clock::time_point now, const StreamFill& fill);
  // The stream is gone: the scheduler goes on without it.
  std::optional<Clock::time_point> lost(Clock::time_point now);

  ModelClock clock_;
  std::function<Clock::time_point()> time_source_;
  PcmStream stream_;
  std::string missing_;
  // What to print if tones went unheard, made when what it says changes.
  mutable std::string line_;
  mutable int line_kind_ = -1;
  StreamScheduler schedule_;
  std::vector<std::int16_t> chunk_;
};

}  // namespace veldo
