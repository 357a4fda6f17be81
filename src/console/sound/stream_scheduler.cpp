#include "console/sound/stream_scheduler.hpp"

#include <algorithm>

namespace veldo {

namespace {

// Silence shorter than this (the program's gaps between beeps) keeps the stream running,
// so the tones on both sides keep their exact distance.
constexpr std::chrono::milliseconds kBridge{250};
// The shortest sleep between two calls: no wake-up can come back at once and spin.
constexpr std::chrono::milliseconds kMinWake{1};
// How soon to look again at a stream that is full or says "try again".
constexpr std::chrono::milliseconds kRetry{10};
// A tone that begins after silence, or that is handed over while silence after its start
// is being written, is played whole this much late at most, rather than cut.
constexpr std::chrono::milliseconds kMaxLateStart{15};
// Held up longer than this (a suspended machine), the stream skips ahead instead of
// rendering everything it missed.
constexpr std::chrono::seconds kMaxBehind{1};
constexpr int kMaxWritesPerCall = 4;
// A stream holding its last audible frames this long after the clock says they were played
// is waiting for more, not playing: the run ends without them.
constexpr std::int64_t kHeldBack = kSampleRate / 20;
// PipeWire's PulseAudio server still plays a cycle of its graph after its delay says all has
// been played, and it starts a stream at its next cycle, after the clock said (measured: up to
// 8 ms of a run cut off at cycles of 512 frames). A sound server's run ends this much after its
// last audible frame.
constexpr std::chrono::milliseconds kServerHold{25};

// A sound server's fresh run is placed from its delay. PipeWire's stream says from its write
// that it plays by the clock, and at the graph's first cycle, up to a cycle later, its delay
// drops by the part of a cycle that the clock ran ahead: from then on it is right (to
// 0.2 ms; measured at cycles of 512 frames). A drop of kStartedBack or more, seen in looks
// kPlaceLook apart, places the run; PulseAudio's stream plays by the clock from the start
// and never drops. The run waits until only kPlaceFloor of the silence before its tone is
// left by the clock, and while it is not known whether the device's runs start late, no
// longer than kPlaceFor (a cycle of 512 frames and the time the server takes to start it);
// after kOnTimeRuns runs that waited that long and started on time, none waits. With less
// silence than kMinPlaceLead, which must outlast a first cycle, it does not wait.
constexpr std::chrono::milliseconds kPlaceLook{3};
constexpr std::chrono::milliseconds kPlaceFor{15};
constexpr std::chrono::milliseconds kPlaceFloor{4};
constexpr std::chrono::milliseconds kMinPlaceLead{11};
constexpr int kOnTimeRuns = 4;
constexpr std::int64_t kStartedBack = kSampleRate / 1000;
// A run that went out by the clock on a server whose runs start late may stand up to a cycle
// off: it keeps running only through silence too short for a fresh run to be placed after it
// (its hold, a prepare and kMinPlaceLead), so that a tone after a longer one is placed anew.
constexpr std::chrono::milliseconds kUnplacedBridge{60};

StreamScheduler::Clock::time_point later(StreamScheduler::Clock::time_point now,
                                         StreamScheduler::Clock::time_point wake) {
  return std::max(wake, now + kMinWake);
}

StreamScheduler::Clock::time_point after(StreamScheduler::Clock::time_point now, std::int64_t frames) {
  return now +
         std::chrono::duration_cast<StreamScheduler::Clock::duration>(duration_of(std::max<std::int64_t>(frames, 0)));
}

}  // namespace

StreamScheduler::StreamScheduler(ModelClock clock)
    : clock_(clock),
      starts_(clock),
      latency_(frames_in(kLatency)),
      tail_margin_(frames_in(kTailMargin)),
      tail_known_(frames_in(2 * StreamPacing::kLead)),
      bridge_(frames_in(kBridge)) {}

StreamScheduler::Clock::time_point StreamScheduler::hand_over_by(const ModelClock& clock, const ToneSpan& tone) {
  return clock.at(tone.start) + kLatency - kHandOverSlack;
}

std::int64_t StreamScheduler::sample_now(Clock::time_point now) const {
  return sample_at(from_nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock_.epoch)));
}

StreamScheduler::Clock::time_point StreamScheduler::time_of_sample(std::int64_t sample) const {
  return clock_.epoch + std::chrono::duration_cast<Clock::duration>(duration_of(sample));
}

void StreamScheduler::take(std::span<const ToneSpan> arrived) {
  for (const ToneSpan& tone : arrived) {
    known_end_ = std::max(known_end_, sample_at(tone.end));
    if (!audible(tone.frequency)) continue;
    if (left_) {
      // Only silence follows the run's last sound: the tone goes into a fresh run, whole.
      synth_.add(tone, sound_until_);
      starts_.expect(std::max(sample_at(tone.start), sound_until_), tone.start);
      continue;
    }
    if (mode_ == Mode::running) {
      // Handed over after the silence written past its start: only silence has been
      // written since then, so go back over it and play the tone whole, a few
      // milliseconds late, rather than cut its start off.
      const std::int64_t target = std::max(sample_at(tone.start), sound_until_);
      if (target < next_sample_ && next_sample_ - target <= frames_in(kMaxLateStart)) {
        next_sample_ = target;
      }
    }
    synth_.add(tone, next_sample_);
    starts_.expect(std::max(sample_at(tone.start), next_sample_), tone.start);
  }
}

bool StreamScheduler::sound_waiting(Clock::time_point now) {
  const std::int64_t horizon = sample_now(now) - latency_;
  synth_.forget_before(horizon);
  if (starts_.drop_before(horizon) > 0) unheard_ = true;
  return synth_.next_sound(horizon).has_value();
}

void StreamScheduler::opened(std::int64_t buffer_frames) {
  pacing_.configure(buffer_frames);
  mode_ = Mode::stopped;
}

void StreamScheduler::lost() {
  mode_ = Mode::closed;
  left_ = false;
  unheard_ = true;
}

StreamScheduler::Start StreamScheduler::when_to_start(Clock::time_point now) {
  const std::int64_t now_sample = sample_now(now);
  const std::int64_t horizon = now_sample - latency_;
  const auto sound = synth_.next_sound(std::max(horizon, next_sample_));
  if (!sound) {
    synth_.forget_before(horizon);
    starts_.drop_before(horizon);
    return {};
  }
  // Start a latency early, so that a late wake-up still finds the tone ahead.
  if (now_sample < sound->begin - latency_) {
    return {.wake = later(now, time_of_sample(sound->begin - latency_))};
  }
  return {.now = true, .wake = std::nullopt};
}

void StreamScheduler::started(Clock::time_point now, std::optional<long> delay) {
  // A stream just prepared that cannot say its delay is a sound server's (the pulse
  // plugin's): it takes frames before they are heard, so no fade-out waits for it.
  if (!delay) takes_early_ = true;
  // Whatever sounded before has been heard: never play it again. A stream just prepared is
  // empty.
  std::int64_t first = std::max(sound_until_, due_sample(now, delay.value_or(0)));
  // Woken a little late for a tone that has just begun after silence: play it whole, a
  // little late, rather than cut its start off. Inside a run of tones (a siren, when the
  // stream comes back in its middle) the rest of the run keeps its time instead.
  if (const auto sound = synth_.next_sound(first);
      sound && !sound->in_run && sound->begin < first && first - sound->begin <= frames_in(kMaxLateStart)) {
    first = std::max(sound->begin, sound_until_);
  }
  restart(now, first);
  mode_ = Mode::running;
  hold_ = takes_early_ ? frames_in(kServerHold) : 0;
  const auto sound = synth_.next_sound(first);
  unplaced_ = takes_early_ && starts_late_ != false && sound && sound->begin - first < frames_in(kMinPlaceLead);
  unplaced_runs_ += unplaced_ ? 1 : 0;
  if (!takes_early_ || starts_late_ == false || !sound || sound->begin - first < frames_in(kMinPlaceLead)) return;
  const Clock::time_point until = after(now, sound->begin - first - frames_in(kPlaceFloor));
  placing_ = Placing{.since = now, .until = starts_late_ == true ? until : std::min(until, now + kPlaceFor)};
}

void StreamScheduler::place(Clock::time_point now, long delay) {
  const std::int64_t first = due_sample(now, delay) - frames_written_;
  const std::int64_t dropped = run_first_ - first;
  if (dropped < kStartedBack) {
    if (now < placing_->until) return;
    // Waited the whole while and never saw a late start: a server that plays at once.
    if (!starts_late_.has_value() && now - placing_->since >= kPlaceFor && ++on_time_runs_ >= kOnTimeRuns)
      starts_late_ = false;
    // Stopped by the silence's end before a first cycle surely came: it may yet come, late.
    unplaced_ = starts_late_ != false && now - placing_->since < kPlaceFor;
    unplaced_runs_ += unplaced_ ? 1 : 0;
    placing_.reset();
    return;
  }
  starts_late_ = true;
  placing_.reset();
  // Only silence has gone out: the frames from here on carry the samples due where the
  // stream plays them, neither what was heard before nor past the start of the first tone.
  std::int64_t next = std::max(first + frames_written_, sound_until_);
  if (const auto sound = synth_.next_sound(next_sample_)) next = std::min(next, std::max(sound->begin, sound_until_));
  next_sample_ = next;
  run_first_ = next - frames_written_;
  synth_.restart_at(next_sample_);
  pacing_.anchor(now, frames_written_ - delay);
}

void StreamScheduler::fill(Clock::time_point now, const StreamFill& answer) {
  long avail = answer.avail;
  long delay = answer.delay;
  switch (answer.answer) {
    case StreamAnswer::ok: break;
    case StreamAnswer::unknown:
    case StreamAnswer::lost:
      // The stream cannot say yet: the clock says what it holds, and a write that does not
      // fit is refused, not blocked on.
      avail = static_cast<long>(pacing_.high());
      delay = 0;
      break;
    case StreamAnswer::restarted:
      // Run dry while the clock says it still held frames: the stream takes them before
      // they are heard (a sound server's mixer does), and a fade-out held back for a tone
      // that may join on would come too late for it from now on.
      if (frames_written_ > pacing_.taken_by(now)) takes_early_ = true;
      // It threw away what it held unheard: skip ahead to the sample due now, which may lie
      // before what was written.
      restart(now, due_sample(now, answer.delay));
      avail = static_cast<long>(pacing_.high());
      delay = 0;
      break;
  }
  delay = std::clamp<long>(delay, 0, static_cast<long>(pacing_.high()));
  if (placing_ && answer.answer == StreamAnswer::ok) {
    place(now, delay);
  } else if (placing_ && now >= placing_->until) {
    unplaced_ = starts_late_ != false;  // the delay never said where the stream plays
    unplaced_runs_ += unplaced_ ? 1 : 0;
    placing_.reset();
  }
  // A stream that never blocks reports no delay: the clock says what it has taken.
  std::int64_t taken = pacing_.taken_by(now);
  if (taken - frames_written_ > frames_in(kMaxBehind)) {
    pacing_.anchor(now, frames_written_);
    next_sample_ = due_sample(now, delay);
    synth_.restart_at(next_sample_);
    taken = frames_written_;
  }
  wake_ = Wake{};
  wake_.runs = runs_;
  wake_.taken = taken;
  wake_.played = std::min(frames_written_ - delay, taken);
  wake_.queued = std::max<std::int64_t>(frames_written_ - taken, delay);
  wake_.room = std::max<long>(avail, 0);
  // Known tones as far as the buffer holds; silence after them only up to a margin short of
  // now, where a tone handed over later might start. A run not yet placed writes only the
  // silence before its tone.
  wake_.limit = std::max(known_limit(), sample_now(now) - tail_margin_);
  if (const auto sound = synth_.next_sound(next_sample_); placing_ && sound) {
    wake_.limit = std::min(wake_.limit, sound->begin);
  }
  if (left_) {
    // Nothing more goes into a run left to end: a tone that came starts a fresh one.
    wake_.done = true;
    return;
  }
  // Heard out, the run ends now: no silence is written only to be dropped.
  wake_.done = run_heard_out();
  // Every known tone ends inside what goes out now, its fade-out too: no wake-up for the
  // run's end, as the device plays silence once it runs dry.
  if (!wake_.done && !takes_early_ && may_run_dry_ && kept_time_runs_ > 0 && !placing_ &&
      !synth_.next_sound(wake_.limit)) {
    wake_.leaving = true;
  }
}

std::optional<StreamScheduler::Range> StreamScheduler::next_write(Clock::time_point /*now*/) {
  if (wake_.done || wake_.writes >= kMaxWritesPerCall) return std::nullopt;
  const std::int64_t count =
      std::min({wake_.limit - next_sample_, pacing_.high() - wake_.queued, wake_.room, pacing_.high()});
  if (count <= 0) {
    wake_.blocked = wake_.room <= 0 && wake_.limit > next_sample_;
    wake_.done = true;
    return std::nullopt;
  }
  ++wake_.writes;
  return Range{next_sample_, count};
}

void StreamScheduler::wrote(Clock::time_point now, const StreamFill& answer, std::span<const std::int16_t> rendered) {
  switch (answer.answer) {
    case StreamAnswer::ok: break;
    case StreamAnswer::unknown:
      wake_.blocked = true;
      wake_.done = true;
      return;
    case StreamAnswer::restarted:
      restart(now, due_sample(now, answer.delay));
      wake_.queued = 0;
      wake_.room = pacing_.high();
      return;
    case StreamAnswer::lost: lost(); return;
  }
  const std::int64_t written = std::min<std::int64_t>(answer.written, static_cast<std::int64_t>(rendered.size()));
  starts_.written(next_sample_, written, after(now, wake_.queued));
  for (std::int64_t end = written; end > 0; --end) {
    if (rendered[static_cast<std::size_t>(end - 1)] != 0) {
      sound_frames_end_ = frames_written_ + end;
      sound_until_ = next_sample_ + end;
      break;
    }
  }
  frames_written_ += written;
  next_sample_ += written;
  wake_.room -= written;
  wake_.queued += written;
}

StreamScheduler::Finish StreamScheduler::finish(Clock::time_point now,
                                                std::optional<Clock::time_point> stall_deadline) {
  const std::int64_t played = played_now();
  const std::int64_t taken = wake_.taken;
  const std::int64_t queued = wake_.queued;

  if (left_) {
    // A tone came for a fresh run: the run ends once its sound has been heard out.
    if (!synth_.next_sound(sound_until_)) return {};
    const std::int64_t unheard = std::min(sound_frames_end_ - played, sound_frames_end_ + kHeldBack - taken);
    if (unheard <= 0) {
      end_run();
      return {.end_run = true, .wake = std::nullopt};
    }
    return {.wake = later(now, after(now, unheard))};
  }
  // Left once its sound has all gone out, and silence after it.
  if (wake_.leaving && !synth_.next_sound(sound_until_) && next_sample_ > sound_until_) {
    left_ = true;
    synth_.forget_before(sound_until_);
    return {};
  }
  const bool sound_ahead = sound_ahead_in_run();
  if (run_heard_out()) {
    if (!takes_early_) ++kept_time_runs_;
    end_run();
    return {.end_run = true, .wake = std::nullopt};
  }
  synth_.forget_before(std::min(next_sample_, sample_now(now) - latency_));

  Clock::time_point wake;
  if (wake_.blocked) {
    wake = std::max(now + kRetry, after(now, queued - pacing_.low()));
  } else if (known_limit() > next_sample_) {
    // More is known than the buffer holds: refill when it runs low.
    wake = after(now, queued - pacing_.low());
  } else {
    // Silence after the last known tone, or a fade-out held back for a tone that may join
    // on: extended, or sent whole, before the stream runs dry. By then a tone that joins on
    // would have been handed over, and the silence written with the fade-out lasts until
    // the run's end, so a lone tone's run ends in two wake-ups after its start.
    wake = after(now, queued - pacing_.lead());
  }
  // Nothing more goes out before the run is placed.
  if (placing_) wake = std::min(now + kPlaceLook, placing_->until);
  // End the run once its last audible frame has been played. A stream that keeps the
  // clock's time and still holds frames then needs no more silence before, only the drop; a
  // sound server's takes them early and is kept fed through its hold.
  if (!sound_ahead) {
    const std::int64_t hold = held_after_run();
    const Clock::time_point heard_out = std::min(after(now, sound_frames_end_ + hold - played),
                                                 after(now, sound_frames_end_ + std::max(kHeldBack, hold) - taken));
    wake = !takes_early_ && !wake_.blocked && heard_out <= after(now, queued) ? heard_out : std::min(wake, heard_out);
  }
  if (stall_deadline) wake = std::min(wake, *stall_deadline + kMinWake);
  return {.wake = later(now, wake)};
}

bool StreamScheduler::ran_dry(Clock::time_point now) const {
  return mode_ == Mode::running && left_ && pacing_.taken_by(now) >= frames_written_;
}

void StreamScheduler::end_run() {
  mode_ = Mode::stopped;
  // Past the run's last sound only silence went out, none of it to be heard now.
  if (left_) next_sample_ = sound_until_;
  left_ = false;
  synth_.forget_before(next_sample_);
}

std::int64_t StreamScheduler::silence_from() const { return std::max(sound_until_, run_first_); }

std::int64_t StreamScheduler::played_now() const {
  return runs_ != wake_.runs ? 0 : wake_.played;  // restarted: nothing was heard
}

bool StreamScheduler::sound_ahead_in_run() const {
  const auto sound = synth_.next_sound(next_sample_);
  return sound && sound->begin < silence_from() + bridge();
}

bool StreamScheduler::run_heard_out() const {
  // The run ends once its last audible frame has been played and no sound follows within a
  // bridge; what the stream still holds is silence, thrown away, never played stale. A
  // sound server's stream that ran dry in the silence after the sound waits to fill up
  // again before it plays on, and its delay stops going down: by the clock, it has played
  // what it held well before.
  const std::int64_t hold = held_after_run();
  return !sound_ahead_in_run() &&
         (played_now() >= sound_frames_end_ + hold || wake_.taken >= sound_frames_end_ + std::max(kHeldBack, hold));
}

std::int64_t StreamScheduler::bridge() const { return unplaced_ ? frames_in(kUnplacedBridge) : bridge_; }

std::int64_t StreamScheduler::held_after_run() const { return sound_frames_end_ > 0 ? hold_ : 0; }

std::int64_t StreamScheduler::known_limit() const {
  const auto run = synth_.run_from(next_sample_, bridge());
  // No sound within a bridge: known silence keeps the stream fed until it ends.
  if (!run || run->begin >= silence_from() + bridge()) {
    return std::min(known_end_, std::max(next_sample_, sound_until_ + tail_known_));
  }
  // The fade-out that ends the timeline waits for the silence after it: a tone handed over
  // back to back before then joins on with its phase carried, as if it had been known.
  if (known_end_ <= run->end) return takes_early_ ? run->end : run->fade_out;
  // Known silence follows (a gap, or a long silence before the next tone, for which the
  // stream stops and starts again): no tone can be handed over inside it, so it goes out
  // with the run, as far as its end needs.
  return std::min(known_end_, run->end + tail_known_);
}

std::int64_t StreamScheduler::due_sample(Clock::time_point now, long delay) const {
  // The next frame is heard after the stream's delay; it carries the model sample that is
  // due then, less the latency.
  return sample_now(now) - latency_ + std::max(delay, 0L);
}

void StreamScheduler::restart(Clock::time_point now, std::int64_t first_sample) {
  ++runs_;
  left_ = false;
  placing_.reset();
  run_first_ = first_sample;
  frames_written_ = 0;
  sound_frames_end_ = 0;
  pacing_.anchor(now, 0);
  next_sample_ = first_sample;
  synth_.restart_at(next_sample_);
}

}  // namespace veldo
