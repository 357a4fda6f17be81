#pragma once
// Feeds the rendered tone timeline to one PCM device. It is serviced again and again with
// the time passed in, so the sound thread runs it on the steady clock and the tests run it
// on a virtual clock against a fake device.
//
// Model sample m (model time m / rate) is heard at wall time m / rate + latency. The
// timeline is append-only and a tone is known from the moment it is queued, so every known
// tone is written as far ahead as the device's buffer allows, and the writer sleeps until
// those frames run low. Silence after the last known tone is written only up to a little
// short of model time now: a tone that arrives later cannot start before now, so it always
// finds its start unwritten and is heard at its time plus the latency, with nothing to take
// back. The stream runs only while there is sound to play; each run of sound after silence
// starts the device afresh, anchored with its delay, and ends once its last audible frame
// has been played.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/model_clock.hpp"
#include "console/sound/pcm_api.hpp"
#include "console/sound/pcm_device.hpp"
#include "console/sound/stream_pacing.hpp"
#include "console/sound/tone_latency.hpp"
#include "console/sound/tone_synth.hpp"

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

  static constexpr std::chrono::milliseconds kLatency{30};
  // Silence after the last known tone stops this far short of model time now, so that a
  // tone handed over up to this late still finds its start unwritten.
  static constexpr std::chrono::milliseconds kTailMargin{10};
  // A tone is written in time if it reaches the writer by its start plus the latency less
  // this: up to then the writer may sleep.
  static constexpr std::chrono::milliseconds kHandOverSlack{20};
  static constexpr std::chrono::milliseconds kStallLimit = PcmDevice::kStallLimit;
  static constexpr std::chrono::seconds kReopenInterval = PcmDevice::kReopenInterval;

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

  // The latest moment at which `tone` may reach a sleeping writer and still be heard on
  // time: until then the writer need not be woken for it.
  static Clock::time_point hand_over_by(const ModelClock& clock, const ToneSpan& tone);

  // The end: the device is closed, whatever it still holds is dropped.
  void close();

  const SoundStats& stats() const { return device_.stats(); }
  SoundHealth health() const;
  // Empty unless tones were due by `now` and went unheard; otherwise one line saying so.
  std::string status_line(Clock::time_point now) const;
  std::int64_t latency_samples() const { return latency_; }
  // When each tone's first sample is heard, against its model start.
  const ToneLatencies& latencies() const { return starts_.latencies(); }
  std::int64_t period_frames() const { return device_.period_frames(); }
  std::int64_t buffer_frames() const { return device_.buffer_frames(); }
  std::int64_t lead_frames() const { return pacing_.lead(); }
  std::int64_t low_water_frames() const { return pacing_.low(); }
  const std::string& device_name() const { return device_.name(); }

 private:
  enum class Mode { closed, stopped, running };

  std::int64_t sample_now(Clock::time_point now) const;
  Clock::time_point time_of_sample(std::int64_t sample) const;

  void take(std::span<const ToneSpan> arrived);
  std::optional<Clock::time_point> service_closed(Clock::time_point now);
  std::optional<Clock::time_point> service_stopped(Clock::time_point now);
  std::optional<Clock::time_point> service_running(Clock::time_point now);

  // Starts a run at `*at`, moved on to when the device was ready.
  bool start(Clock::time_point* at);
  // The model sample that the next frame must carry to be heard on time.
  std::int64_t due_sample(Clock::time_point now, long delay) const;
  // A new start of the device: frame counts from zero, the next frame carrying `first_sample`.
  void restart(Clock::time_point now, std::int64_t first_sample);
  // After the device recovered, empty: the run goes on from the sample due now.
  void restart_now(Clock::time_point now);
  void give_up(Clock::time_point now);
  // The model sample up to which the known timeline may be written.
  std::int64_t known_limit() const;
  // Where the silence now being written began: the last audible sample or the run's start.
  std::int64_t silence_from() const;
  // Writes what may be written now onto the `queued` frames the device holds, and adds what
  // it wrote; `blocked` when the device took less than there was. False when it is gone.
  bool write_ahead(Clock::time_point now, std::int64_t* queued, long avail, bool* blocked);

  ModelClock clock_;
  std::function<Clock::time_point()> time_source_;
  PcmDevice device_;
  std::string missing_;
  ToneSynth synth_;
  StreamPacing pacing_;
  ToneStartTimes starts_;

  Mode mode_ = Mode::closed;
  bool unheard_ = false;  // tones went unheard: no device while they were due

  std::int64_t latency_;      // samples
  std::int64_t tail_margin_;  // samples
  // The device has run dry before the clock said: it takes frames before they are heard.
  bool takes_early_ = false;
  std::int64_t tail_known_;  // known silence written after a run, to outlast its end
  std::int64_t bridge_;      // silence shorter than this keeps the stream running
  std::vector<std::int16_t> chunk_;

  // Before any, far back: a stream that starts within a latency of the program's start
  // carries model samples below zero.
  static constexpr std::int64_t kFarBack = std::numeric_limits<std::int64_t>::min() / 4;
  std::int64_t known_end_ = kFarBack;  // model sample after the last tone queued

  // The running stream. Frame counts are since the device last started.
  std::int64_t runs_ = 0;       // device starts, recoveries included
  std::int64_t run_first_ = 0;  // model sample of the run's first frame
  std::int64_t frames_written_ = 0;
  std::int64_t next_sample_ = 0;         // model sample the next frame carries
  std::int64_t sound_frames_end_ = 0;    // frame after the last audible one written
  std::int64_t sound_until_ = kFarBack;  // model sample after the last audible one written
};

}  // namespace veldo
