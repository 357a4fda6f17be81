#pragma once
// The writer's decisions, with no device and no clock of its own: given the tone timeline,
// the time and what the stream reports, which model samples go out next, when a run starts
// and ends, where it resumes after a restart and when to look again. doc/design.md tells
// why it writes ahead as it does.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "console/host.hpp"
#include "console/model_clock.hpp"
#include "console/sound/stream_answer.hpp"
#include "console/sound/stream_pacing.hpp"
#include "console/sound/tone_latency.hpp"
#include "console/sound/tone_synth.hpp"

namespace veldo {

class StreamScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kLatency{30};
  // Silence after the last known tone stops this far short of model time now, so that a
  // tone handed over up to this late still finds its start unwritten.
  static constexpr std::chrono::milliseconds kTailMargin{10};
  // A tone is written in time if it reaches the writer by its start plus the latency less
  // this: up to then the writer may sleep.
  static constexpr std::chrono::milliseconds kHandOverSlack{20};

  // No stream; a stream open and idle; a run of sound being written.
  enum class Mode { closed, stopped, running };

  explicit StreamScheduler(ModelClock clock);

  // The latest moment at which `tone` may reach a sleeping writer and still be heard on
  // time: until then the writer need not be woken for it.
  static Clock::time_point hand_over_by(const ModelClock& clock, const ToneSpan& tone);

  // The tones handed over since the last call, in timeline order.
  void take(std::span<const ToneSpan> arrived);
  Mode mode() const { return mode_; }

  // Closed. Forgets what fell due unheard; true while audible sound is still to come, for
  // which a stream is worth opening.
  bool sound_waiting(Clock::time_point now);
  // A stream was opened with `buffer_frames`: stopped, ready for a run.
  void opened(std::int64_t buffer_frames);
  // The stream was given up: closed, and tones go unheard.
  void lost();
  // The stream was closed at the end.
  void closed() { mode_ = Mode::closed; }

  // Stopped: start a run now, or look again at `wake` (none: when a tone arrives).
  struct Start {
    bool now = false;
    std::optional<Clock::time_point> wake;
  };
  Start when_to_start(Clock::time_point now);
  // The stream is prepared for a run at `now`, empty; `delay` when it could say.
  void started(Clock::time_point now, std::optional<long> delay);
  // A sound server's stream: it takes frames before they are heard.
  bool takes_early() const { return takes_early_; }
  // Whether the device plays silence once it runs dry (so far, yes): else no run is left to
  // end by itself.
  void may_run_dry(bool yes) { may_run_dry_ = yes; }

  // Running, one wake-up: `fill` with the stream's answer, then each `next_write` rendered,
  // written and its answer given to `wrote`, then `finish`.
  void fill(Clock::time_point now, const StreamFill& answer);
  struct Range {
    std::int64_t first = 0;  // model sample
    std::int64_t count = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };
  // None when nothing more goes out in this wake-up.
  std::optional<Range> next_write(Clock::time_point now);
  // What the stream said to the write of `rendered`, the range `next_write` gave.
  void wrote(Clock::time_point now, const StreamFill& answer, std::span<const std::int16_t> rendered);
  struct Finish {
    bool end_run = false;  // the run has been heard out: drop the stream and go on stopped
    // None: not before a tone arrives (a run left to end by itself).
    std::optional<Clock::time_point> wake;
  };
  // `stall_deadline`: when the stream would show a stall, if it holds frames.
  Finish finish(Clock::time_point now, std::optional<Clock::time_point> stall_deadline);

  // Running, a run left to end by itself whose stream has, by the clock, played all it was
  // given: it would only report the underrun if asked. The run ends without a look.
  bool ran_dry(Clock::time_point now) const;
  void end_dry_run() { end_run(); }

  const ToneSynth& synth() const { return synth_; }
  bool unheard() const { return unheard_; }
  // The model start of the earliest audible tone not yet written.
  const Cycles* earliest_unwritten() const { return starts_.earliest(); }
  std::int64_t latency_samples() const { return latency_; }
  // When each tone's first sample is heard, against its model start.
  const ToneLatencies& latencies() const { return starts_.latencies(); }
  std::int64_t lead_frames() const { return pacing_.lead(); }
  std::int64_t low_water_frames() const { return pacing_.low(); }
  // Runs that went out by the clock on a server whose runs may start late: each may stand up
  // to one of its cycles off.
  std::int64_t unplaced_runs() const { return unplaced_runs_; }

 private:
  std::int64_t sample_now(Clock::time_point now) const;
  Clock::time_point time_of_sample(std::int64_t sample) const;
  // The model sample that the next frame must carry to be heard on time.
  std::int64_t due_sample(Clock::time_point now, long delay) const;
  // A new start of the stream: frame counts from zero, the next frame carrying `first_sample`.
  void restart(Clock::time_point now, std::int64_t first_sample);
  // The model sample up to which the known timeline may be written.
  std::int64_t known_limit() const;
  // Where the silence now being written began: the last audible sample or the run's start.
  std::int64_t silence_from() const;
  // In this wake-up: the frames heard of the run, whether sound follows within a bridge,
  // and whether the run has been heard to its end.
  std::int64_t played_now() const;
  bool sound_ahead_in_run() const;
  bool run_heard_out() const;
  // Frames the stream plays on after the run's last audible one before the run may end.
  std::int64_t held_after_run() const;
  // Silence shorter than this keeps the stream running.
  std::int64_t bridge() const;
  // Stopped after a run: what the stream held past it is thrown away.
  void end_run();
  // While a sound server's fresh run waits to be placed: the stream's delay at this look,
  // and the run moved to where the stream plays once the delay shows it.
  void place(Clock::time_point now, long delay);

  ModelClock clock_;
  ToneSynth synth_;
  StreamPacing pacing_;
  ToneStartTimes starts_;

  Mode mode_ = Mode::closed;
  bool unheard_ = false;  // tones went unheard: no stream while they were due

  std::int64_t latency_;      // samples
  std::int64_t tail_margin_;  // samples
  // The stream has run dry before the clock said: it takes frames before they are heard.
  bool takes_early_ = false;
  std::int64_t tail_known_;  // known silence written after a run, to outlast its end
  std::int64_t bridge_;      // silence shorter than this keeps a placed stream running

  // Before any, far back: a stream that starts within a latency of the program's start
  // carries model samples below zero.
  static constexpr std::int64_t kFarBack = std::numeric_limits<std::int64_t>::min() / 4;
  std::int64_t known_end_ = kFarBack;  // model sample after the last tone queued

  // The running stream. Frame counts are since the stream last started.
  std::int64_t runs_ = 0;       // stream starts, recoveries included
  std::int64_t run_first_ = 0;  // model sample of the run's first frame
  std::int64_t frames_written_ = 0;
  std::int64_t next_sample_ = 0;         // model sample the next frame carries
  std::int64_t sound_frames_end_ = 0;    // frame after the last audible one written
  std::int64_t sound_until_ = kFarBack;  // model sample after the last audible one written

  // A sound server plays frames after its delay says all has been played: each run ends
  // this many frames later.
  std::int64_t hold_ = 0;

  // A sound server starts a fresh stream at the next cycle of its own clock, up to a cycle
  // after the clock says, and its delay says where only once it plays. Until then the run
  // writes only the silence before its first tone, which then goes out where the stream
  // plays it.
  struct Placing {
    Clock::time_point since;
    Clock::time_point until;  // then the tone goes out by the clock after all
  };
  std::optional<Placing> placing_;
  // Whether the device's runs start late; not known until seen, and kept when it is opened
  // again, as a server that comes back is the same kind of server.
  std::optional<bool> starts_late_;
  int on_time_runs_ = 0;   // runs that waited to be placed and started on time
  bool unplaced_ = false;  // this run went out by the clock on a server whose runs may start late
  std::int64_t unplaced_runs_ = 0;

  // On a stream that keeps the clock's time and plays silence once it runs dry, once the
  // last known tone has gone out whole (its fade-out no longer held back) with the silence
  // after it, the run is left to end by itself: no wake-up to drop it. A tone handed over later starts a
  // fresh run, once the sound before it has been heard out; only silence is thrown away.
  bool left_ = false;
  bool may_run_dry_ = true;
  // Runs heard out by the stream while it kept the clock's time: none is left to end by
  // itself before one has been, as a sound server whose prepare did not seem to wait shows
  // that it takes frames early only as its first run ends.
  int kept_time_runs_ = 0;

  // This wake-up, from `fill` to `finish`.
  struct Wake {
    std::int64_t runs = 0;    // runs_ at `fill`: a restart since means nothing was played
    std::int64_t taken = 0;   // frames the stream has taken, by the clock
    std::int64_t played = 0;  // frames heard, by the stream or the clock
    std::int64_t queued = 0;  // frames queued, by the clock or the stream, whichever holds more
    std::int64_t room = 0;    // frames the stream would take
    std::int64_t limit = 0;   // model sample up to which to write
    int writes = 0;
    bool blocked = false;  // the stream took less than there was
    bool done = false;
    bool leaving = false;  // the last known sound goes out whole: the run is left to end
  };
  Wake wake_;
};

}  // namespace veldo
