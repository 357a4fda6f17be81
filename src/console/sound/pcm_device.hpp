#pragma once
// One PCM device and the rules for giving it up: opened with a large buffer, recovered after
// an underrun or a suspend, and counted as dead when a recovery fails, the device is
// disconnected, more than a few recoveries come in a second, it gives no answer for a while
// or nothing moves for a while with data queued. A dead device is closed and may be opened
// again a few seconds later.
//
// Sound servers' plugins answer with errors that only mean "not now": the pulse plugin's
// fresh stream (after every prepare and open) says -EIO to a delay query until the server's
// first timing report, a millisecond later; any device may say -EAGAIN. Such an answer is
// read as "the device cannot say yet", and the writer goes by the clock meanwhile.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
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

  // What a device's answer means for the stream.
  enum class Answer {
    ok,         // the call did what it says
    unknown,    // the device cannot say yet, or is still waking up: go by the clock
    restarted,  // it lost what it held (an underrun, a suspend) and is ready again, empty
    lost,       // it is gone, and has been given up
  };

  // Hundreds of milliseconds, so that the writer can sleep while the device plays what is
  // known. A run still starts as soon as its first few milliseconds are written.
  static constexpr unsigned kRequestedBufferUs = 500'000;
  static constexpr unsigned long kStartThreshold = 240;
  static constexpr std::chrono::milliseconds kStallLimit{500};
  static constexpr std::chrono::seconds kReopenInterval{3};
  static constexpr int kMaxRecoveriesPerSecond = 3;
  // A device that answers only "not now" for this long is given up.
  static constexpr std::chrono::milliseconds kUnansweredLimit = kStallLimit;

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
  // snd_pcm_avail_delay, read as the device means it.
  Answer avail_delay(Clock::time_point now, long* avail, long* delay);
  // The frames queued, or nothing while the device cannot say.
  std::optional<long> delay_now();
  // snd_pcm_writei as it is, ALSA's negative errno included; `answer` reads an error.
  long write(Clock::time_point now, std::span<const std::int16_t> frames);
  // What a failed call's `err` means: an underrun or a suspend is recovered from here.
  Answer answer(Clock::time_point now, long err);
  // Ends the run, throwing away whatever is queued (silence by then: the run ends once its
  // last audible frame has been played). A device that fails here is not given up yet: the
  // next prepare shows whether it is still there. Never a drain, which waits for the
  // device and is the call known to hang on plugins; a drop on this non-blocking handle
  // returned within 2 ms on the pulse plugin and on PipeWire's PulseAudio server, and were
  // it ever to hang, it would hold the sound thread only: the program's end does not wait
  // for it.
  void drop();

  // The device has played `played` frames of the run by `now`.
  void note_progress(Clock::time_point now, std::int64_t played);
  // Nothing is queued, so nothing can be stuck.
  void note_progress(Clock::time_point now) { last_progress_ = last_check_ = now; }
  // Nothing has moved for the stall limit.
  bool stalled(Clock::time_point now) const { return now - last_progress_ > kStallLimit; }
  Clock::time_point stall_deadline() const { return last_progress_ + kStallLimit; }

  void give_up(Clock::time_point now);
  // Closes the device, dropping whatever is queued; a close is not a failure.
  void close();

 private:
  // A passing answer, until it has lasted too long.
  Answer not_now(Clock::time_point now);
  // Counts a recovery; false (and given up) when they come too often.
  bool count_recovery(Clock::time_point now);

  std::shared_ptr<PcmApi> api_;
  std::string name_;
  PcmHandle* pcm_ = nullptr;
  bool ever_opened_ = false;
  Clock::time_point next_open_{};
  std::int64_t period_ = 0;
  std::int64_t buffer_ = 0;
  std::int64_t last_played_ = 0;
  std::optional<Clock::time_point> unanswered_since_;  // the first "not now" since an answer
  Clock::time_point last_progress_{};
  Clock::time_point last_check_{};
  std::deque<Clock::time_point> recent_recoveries_;
  SoundStats stats_;
};

}  // namespace veldo
