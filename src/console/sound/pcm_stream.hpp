#pragma once
// One PCM stream and the rules for giving it up: opened with a large buffer, recovered after
// an underrun or a suspend, and counted as dead when a recovery fails, the device is
// disconnected, more than a few recoveries come in a second, it gives no answer for a while
// or nothing moves for a while with data queued. A dead stream is closed and may be opened
// again a few seconds later.
//
// Sound servers' plugins answer with errors that only mean "not now": the pulse plugin's
// fresh stream (after every prepare and open) says -EIO to a delay query until the server's
// first timing report, a millisecond later; any device may say -EAGAIN. Such an answer is
// read as "the stream cannot say yet", and the writer goes by the clock meanwhile.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/sound/pcm_api.hpp"
#include "console/sound/stream_answer.hpp"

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

class PcmStream {
 public:
  using Clock = std::chrono::steady_clock;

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
  PcmStream(std::shared_ptr<PcmApi> api, std::string name);
  ~PcmStream();
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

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

  // Makes the stream ready for a new run, empty. False when it has been given up.
  bool prepare(Clock::time_point now);
  // Whether the device turns played frames to silence, asked for once per open. Not for a
  // sound server's stream: through PulseAudio's plugin the setting put the runs off their
  // length and place.
  bool keep_played_silent();
  // How full the running stream is (snd_pcm_avail_delay read as the plugin means it): `ok`
  // with its room and delay, `unknown` while it cannot say, `restarted` after a recovery
  // (its fresh delay in `delay`), `lost` once given up. Progress is counted from it.
  StreamFill queued(Clock::time_point now);
  // Writes `frames`: `ok` with the frames taken, `unknown` when it took none now,
  // `restarted` (nothing taken, the fresh delay in `delay`) or `lost`.
  StreamFill write(Clock::time_point now, std::span<const std::int16_t> frames);
  // Frames were queued at the last look and nothing has moved since for the stall limit:
  // then the stream has been given up.
  bool check_stall(Clock::time_point now);
  // When a stall would be seen, while frames are queued.
  std::optional<Clock::time_point> stall_deadline() const;

  // Ends the run, throwing away whatever is queued (silence by then: the run ends once its
  // last audible frame has been played). A stream that fails here is not given up yet: the
  // next prepare shows whether it is still there. Never a drain, which waits for the
  // device and is the call known to hang on plugins; a drop on this non-blocking handle
  // returned within 2 ms on the pulse plugin and on PipeWire's PulseAudio server, and were
  // it ever to hang, it would hold the sound thread only: the program's end does not wait
  // for it.
  void drop();

  void give_up(Clock::time_point now);
  // Closes the stream, dropping whatever is queued; a close is not a failure.
  void close();

 private:
  // What a failed call's `err` means: an underrun or a suspend is recovered from here.
  StreamAnswer answer(Clock::time_point now, long err);
  // A passing answer, until it has lasted too long.
  StreamAnswer not_now(Clock::time_point now);
  // Counts a recovery; false (and given up) when they come too often.
  bool count_recovery(Clock::time_point now);
  // Prepares the stream again after it lost what it held: restarted, or lost when that fails
  // or recoveries come too often.
  StreamAnswer prepare_again(Clock::time_point now);
  // A stream just prepared holds nothing and has played nothing.
  void emptied(Clock::time_point now);
  // The stream has played `played` frames of the run by `now`.
  void note_progress(Clock::time_point now, std::int64_t played);
  // After a recovery: empty again, with what the fresh stream says of its delay.
  StreamFill restarted();
  // The frames queued, or nothing while the stream cannot say.
  std::optional<long> delay_now();

  std::shared_ptr<PcmApi> api_;
  std::string name_;
  PcmHandle* pcm_ = nullptr;
  bool ever_opened_ = false;
  std::optional<bool> played_silent_;  // since the open
  Clock::time_point next_open_{};
  std::int64_t period_ = 0;
  std::int64_t buffer_ = 0;
  std::int64_t written_ = 0;  // frames taken since the stream last started empty
  long last_delay_ = 0;       // at the last look
  std::int64_t last_played_ = 0;
  std::optional<Clock::time_point> unanswered_since_;  // the first "not now" since an answer
  Clock::time_point last_progress_{};
  Clock::time_point last_check_{};
  std::deque<Clock::time_point> recent_recoveries_;
  SoundStats stats_;
};

}  // namespace veldo
