#pragma once
// A PCM device on a virtual clock, behind the same seam as ALSA. It plays its ring buffer at
// 48 kHz from the moment the start threshold is reached, runs dry into an underrun like a
// sound card, records every frame with the time it was heard, and injects the faults that
// real devices show: underruns, a device that refuses every write, one that vanishes, one
// that stops playing, a machine's suspend and a sound server that dies. Its quirks are the
// passing answers of sound servers' plugins: a fresh stream that cannot say its delay yet,
// a "try again" as the stream starts, a delay short of what is still to play.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/sound/pcm_api.hpp"
#include "console/sound/tone_synth.hpp"

namespace veldo::test {

class FakePcm final : public PcmApi {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  enum class Fault { none, underrun_once, underrun_always, endless_eagain, vanished, stalled, suspended, server_gone };

  // Answers that pass, at every stream: each prepare (and open) gives a fresh stream.
  struct Quirks {
    // avail_delay fails with `fresh_error` this long after each prepare.
    std::chrono::nanoseconds fresh_for{0};
    int fresh_error = -EIO;
    // avail_delay says -EAGAIN this long after the stream starts.
    std::chrono::nanoseconds again_after_start{0};
    // prepare waits this long on the server (the clock moves on, if the test lets it).
    std::chrono::nanoseconds prepare_takes{0};
    // The delay leaves out this many of the frames still to play, as a server's delay that
    // does not count the cycle its graph is playing.
    std::int64_t delay_leaves_out = 0;
    // The stream starts to play this long after it is started, as at a server's next cycle.
    std::chrono::nanoseconds starts_late{0};
  };
  Quirks quirks;
  // A suspended device wakes up this long after the suspend; resume says -EAGAIN before.
  std::chrono::nanoseconds wakes_after{300'000'000};

  explicit FakePcm(const Clock::time_point* now) : now_(now) {}

  // The shape the device reports after set_params.
  unsigned long buffer_frames = 960;
  unsigned long period_frames = 240;
  // Like ALSA's null device: takes every frame at once and reports no delay.
  bool never_blocks = false;
  // The device refuses to turn played frames to silence.
  bool refuses_silence = false;
  // Frames the device plays per second of the clock; a cheap card's crystal is off a bit.
  std::int64_t play_rate = kSampleRate;
  // open() fails with -ENODEV from `absent_from` until `absent_until`.
  Clock::time_point absent_from = Clock::time_point::min();
  Clock::time_point absent_until = Clock::time_point::min();

  void inject(Fault fault, Clock::time_point from) {
    fault_ = fault;
    fault_from_ = from;
  }

  // What happened.
  int opens = 0;
  int prepares = 0;
  int resumes = 0;
  int closes = 0;
  int writes = 0;
  std::vector<Clock::time_point> write_times;
  std::vector<std::int64_t> frames_after_write;  // frames accepted so far, after each write
  std::vector<std::int16_t> frames;              // every frame accepted, in order
  std::vector<Clock::time_point> heard;          // when each was played; kNever if never
  std::int64_t max_fill = 0;                     // most frames ever waiting in the buffer
  bool is_open() const { return open_; }
  PcmState current_state() const { return state_; }

  int open(PcmHandle** pcm, const char*) override {
    ++opens;
    if (now() >= absent_from && now() < absent_until) return -ENODEV;
    if (fault_ != Fault::none && fault_active()) fault_ = Fault::none;  // a new device
    open_ = true;
    state_ = PcmState::open;
    hw_ = appl_ = static_cast<std::int64_t>(frames.size());
    fresh_since_ = now();
    *pcm = handle();
    return 0;
  }
  int close(PcmHandle*) override {
    ++closes;
    discard();
    open_ = false;
    state_ = PcmState::open;
    return 0;
  }
  int configure(PcmHandle*, unsigned, unsigned, unsigned long start_threshold, unsigned long* buffer,
                unsigned long* period) override {
    state_ = PcmState::prepared;
    *buffer = buffer_frames;
    *period = period_frames;
    start_threshold_ = static_cast<std::int64_t>(std::min(start_threshold, buffer_frames));
    return 0;
  }
  long writei(PcmHandle*, const std::int16_t* data, unsigned long count) override {
    ++writes;
    write_times.push_back(now());
    advance();
    const long result = write_frames(data, static_cast<std::int64_t>(count));
    frames_after_write.push_back(static_cast<std::int64_t>(frames.size()));
    return result;
  }
  int avail_delay(PcmHandle*, long* avail, long* delay) override {
    advance();
    if (state_ == PcmState::disconnected) return -ENODEV;
    if (state_ == PcmState::xrun) return -EPIPE;
    if (state_ == PcmState::suspended) return -ESTRPIPE;
    if (now() < fresh_since_ + quirks.fresh_for) return quirks.fresh_error;
    if (state_ == PcmState::running && now() < run_start_ + quirks.again_after_start) return -EAGAIN;
    const std::int64_t fill = never_blocks ? 0 : appl_ - hw_;
    *avail = static_cast<long>(static_cast<std::int64_t>(buffer_frames) - fill);
    *delay = static_cast<long>(std::max<std::int64_t>(fill - quirks.delay_leaves_out, 0));
    return 0;
  }
  int resume(PcmHandle*) override {
    ++resumes;
    if (state_ != PcmState::suspended) return -EBADFD;
    if (now() < fault_from_ + wakes_after) return -EAGAIN;
    fault_ = Fault::none;
    state_ = resumed_state_;
    run_start_ = now();
    run_first_ = hw_;
    return 0;
  }
  // Calls that take time move this clock on.
  void let_calls_take_time(Clock::time_point* clock) { clock_ = clock; }

  int prepare(PcmHandle*) override {
    ++prepares;
    if (clock_ != nullptr) *clock_ += quirks.prepare_takes;
    if (state_ == PcmState::disconnected) return -ENODEV;
    if (fault_active() && fault_ == Fault::server_gone) return -EIO;
    if (state_ == PcmState::suspended) return -ESTRPIPE;
    discard();
    state_ = PcmState::prepared;
    fresh_since_ = now();
    return 0;
  }
  int keep_played_silent(PcmHandle*) override { return refuses_silence ? -EINVAL : 0; }
  int drop(PcmHandle*) override {
    if (state_ == PcmState::disconnected) return -ENODEV;
    discard();
    state_ = PcmState::setup;
    return 0;
  }
  PcmState state(PcmHandle*) override {
    advance();
    return state_;
  }

 private:
  Clock::time_point now() const { return *now_; }
  bool fault_active() const { return fault_ != Fault::none && now() >= fault_from_; }
  PcmHandle* handle() { return reinterpret_cast<PcmHandle*>(this); }

  long write_frames(const std::int16_t* data, std::int64_t count) {
    if (!open_) return -EBADFD;
    if (fault_active()) {
      switch (fault_) {
        case Fault::vanished: state_ = PcmState::disconnected; return -ENODEV;
        case Fault::endless_eagain: return -EAGAIN;
        case Fault::underrun_once:
          fault_ = Fault::none;
          state_ = PcmState::xrun;
          return -EPIPE;
        case Fault::underrun_always: state_ = PcmState::xrun; return -EPIPE;
        case Fault::server_gone: state_ = PcmState::xrun; return -EPIPE;
        case Fault::suspended: return -ESTRPIPE;
        case Fault::stalled:
        case Fault::none: break;
      }
    }
    if (state_ == PcmState::disconnected) return -ENODEV;
    if (state_ == PcmState::xrun) return -EPIPE;
    if (state_ == PcmState::suspended) return -ESTRPIPE;
    if (state_ != PcmState::prepared && state_ != PcmState::running) return -EBADFD;
    const std::int64_t room = never_blocks ? count : static_cast<std::int64_t>(buffer_frames) - (appl_ - hw_);
    const std::int64_t taken = std::min(count, room);
    if (taken <= 0) return -EAGAIN;
    frames.insert(frames.end(), data, data + taken);
    heard.insert(heard.end(), static_cast<std::size_t>(taken), kNever);
    appl_ += taken;
    max_fill = std::max(max_fill, appl_ - hw_);
    if (state_ == PcmState::prepared && appl_ - hw_ >= start_threshold_) {
      state_ = PcmState::running;
      run_start_ = now() + std::chrono::duration_cast<Clock::duration>(quirks.starts_late);
      run_first_ = hw_;
    }
    advance();
    return static_cast<long>(taken);
  }

  // Plays what the device has played by now. A device that vanishes plays up to that
  // moment and no further.
  void advance() {
    const bool vanishing = fault_active() && fault_ == Fault::vanished;
    // A suspend or a dead server stops the stream where it was.
    const bool stopping = fault_active() && (fault_ == Fault::suspended || fault_ == Fault::server_gone) &&
                          state_ != PcmState::suspended && state_ != PcmState::xrun;
    play_to(vanishing || stopping ? std::max(run_start_, fault_from_) : now());
    if (vanishing) state_ = PcmState::disconnected;
    if (stopping && fault_ == Fault::suspended) {
      resumed_state_ = state_ == PcmState::running ? PcmState::running : PcmState::prepared;
      state_ = PcmState::suspended;
    }
    if (stopping && fault_ == Fault::server_gone && state_ == PcmState::running) state_ = PcmState::xrun;
  }

  void play_to(Clock::time_point until) {
    if (state_ != PcmState::running) return;
    if (never_blocks) {
      play_until(appl_);
      return;
    }
    // A stalled or refusing device stops taking frames from its buffer.
    if (fault_active() && (fault_ == Fault::stalled || fault_ == Fault::endless_eagain)) {
      until = std::max(run_start_, fault_from_);
    }
    const auto played_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - run_start_).count();
    const std::int64_t target = run_first_ + played_ns * play_rate / 1'000'000'000;
    if (target >= appl_) {
      play_until(appl_);
      // Ran dry: a sound card stops with an underrun. A frozen device just sits still.
      if (!(fault_active() && (fault_ == Fault::stalled || fault_ == Fault::endless_eagain))) {
        state_ = PcmState::xrun;
      }
      return;
    }
    play_until(target);
  }

  void play_until(std::int64_t target) {
    for (; hw_ < target; ++hw_) {
      const auto offset = std::chrono::nanoseconds{(hw_ - run_first_) * 1'000'000'000 / play_rate};
      heard[static_cast<std::size_t>(hw_)] =
          never_blocks ? now() : run_start_ + std::chrono::duration_cast<Clock::duration>(offset);
    }
  }

  // Frames still in the buffer are thrown away, as by snd_pcm_drop.
  void discard() {
    advance();
    hw_ = appl_;
  }

  const Clock::time_point* now_;
  Clock::time_point* clock_ = nullptr;
  bool open_ = false;
  PcmState state_ = PcmState::open;
  std::int64_t start_threshold_ = 1;
  std::int64_t appl_ = 0;  // frames accepted, as an index into `frames`
  std::int64_t hw_ = 0;    // frames played
  Clock::time_point run_start_{};
  std::int64_t run_first_ = 0;
  Fault fault_ = Fault::none;
  Clock::time_point fault_from_{};
  Clock::time_point fresh_since_{};
  PcmState resumed_state_ = PcmState::prepared;
};

}  // namespace veldo::test
