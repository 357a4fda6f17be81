#include "console/sound/pcm_writer.hpp"

#include <algorithm>
#include <cerrno>

namespace veldo {

namespace {

// Silence shorter than this (the program's gaps between beeps) keeps the stream running,
// so the tones on both sides keep their exact distance.
constexpr std::chrono::milliseconds kBridge{250};
// The shortest sleep between two calls: no wake-up can come back at once and spin.
constexpr std::chrono::milliseconds kMinWake{1};
// How soon to look again at a device that is full or says "try again".
constexpr std::chrono::milliseconds kRetry{10};
// A tone that begins after silence, or that is handed over while silence after its start
// is being written, is played whole this much late at most, rather than cut.
constexpr std::chrono::milliseconds kMaxLateStart{15};
// Held up longer than this (a suspended machine), the stream skips ahead instead of
// rendering everything it missed.
constexpr std::chrono::seconds kMaxBehind{1};
constexpr int kMaxWritesPerCall = 4;
// A device holding its last audible frames this long after the clock says they were played
// is waiting for more, not playing: the run ends without them.
constexpr std::int64_t kHeldBack = kSampleRate / 20;

PcmWriter::Clock::time_point later(PcmWriter::Clock::time_point now, PcmWriter::Clock::time_point wake) {
  return std::max(wake, now + kMinWake);
}

PcmWriter::Clock::time_point after(PcmWriter::Clock::time_point now, std::int64_t frames) {
  return now + std::chrono::duration_cast<PcmWriter::Clock::duration>(duration_of(std::max<std::int64_t>(frames, 0)));
}

}  // namespace

PcmWriter::PcmWriter(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device, std::string missing)
    : clock_(clock),
      device_(std::move(api), std::move(device)),
      missing_(std::move(missing)),
      starts_(clock),
      latency_(frames_in(kLatency)),
      tail_margin_(frames_in(kTailMargin)),
      tail_known_(frames_in(2 * StreamPacing::kLead)),
      bridge_(frames_in(kBridge)) {}

PcmWriter::Clock::time_point PcmWriter::hand_over_by(const ModelClock& clock, const ToneSpan& tone) {
  return clock.at(tone.start) + kLatency - kHandOverSlack;
}

std::int64_t PcmWriter::sample_now(Clock::time_point now) const {
  return sample_at(from_nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock_.epoch)));
}

PcmWriter::Clock::time_point PcmWriter::time_of_sample(std::int64_t sample) const {
  return clock_.epoch + std::chrono::duration_cast<Clock::duration>(duration_of(sample));
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service(Clock::time_point now,
                                                               std::span<const ToneSpan> arrived) {
  ++device_.stats().wakes;
  take(arrived);
  switch (mode_) {
    case Mode::closed: return service_closed(now);
    case Mode::stopped: return service_stopped(now);
    case Mode::running: return service_running(now);
  }
  return std::nullopt;
}

void PcmWriter::take(std::span<const ToneSpan> arrived) {
  for (const ToneSpan& tone : arrived) {
    known_end_ = std::max(known_end_, sample_at(tone.end));
    if (!audible(tone.frequency)) continue;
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

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_closed(Clock::time_point now) {
  const std::int64_t horizon = sample_now(now) - latency_;
  synth_.forget_before(horizon);
  if (starts_.drop_before(horizon) > 0) unheard_ = true;
  if (!device_.has_library()) return std::nullopt;
  const bool sound_ahead = synth_.next_sound(horizon).has_value();
  if (device_.attempted()) {
    // A dead device is retried only while there is something to play, every few seconds.
    if (!sound_ahead) return std::nullopt;
    if (now < device_.next_open()) return device_.next_open();
  }
  if (!device_.open(now)) {
    if (!sound_ahead) return std::nullopt;
    return device_.next_open();
  }
  pacing_.configure(device_.buffer_frames());
  chunk_.assign(static_cast<std::size_t>(device_.buffer_frames()), 0);
  mode_ = Mode::stopped;
  return service_stopped(now);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_stopped(Clock::time_point now) {
  const std::int64_t now_sample = sample_now(now);
  const std::int64_t horizon = now_sample - latency_;
  const auto sound = synth_.next_sound(std::max(horizon, next_sample_));
  if (!sound) {
    synth_.forget_before(horizon);
    starts_.drop_before(horizon);
    return std::nullopt;
  }
  // Start a latency early, so that a late wake-up still finds the tone ahead.
  if (now_sample < sound->begin - latency_) {
    return later(now, time_of_sample(sound->begin - latency_));
  }
  if (!start(&now)) return service_closed(now);
  return service_running(now);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_running(Clock::time_point now) {
  long avail = 0;
  long delay = 0;
  switch (device_.avail_delay(now, &avail, &delay)) {
    case PcmDevice::Answer::ok: break;
    case PcmDevice::Answer::unknown:
      // The device cannot say yet: the clock says what it holds, and a write that does
      // not fit is refused, not blocked on.
      avail = static_cast<long>(device_.buffer_frames());
      delay = 0;
      break;
    case PcmDevice::Answer::restarted:
      // Run dry while the clock says it still held frames: the device takes them before
      // they are heard (a sound server's mixer does), and a fade-out held back for a tone
      // that may join on would come too late for it from now on.
      if (frames_written_ > pacing_.taken_by(now)) takes_early_ = true;
      restart_now(now);
      avail = static_cast<long>(device_.buffer_frames());
      delay = 0;
      break;
    case PcmDevice::Answer::lost: give_up(now); return service_closed(now);
  }
  delay = std::clamp<long>(delay, 0, static_cast<long>(device_.buffer_frames()));
  // A device that never blocks reports no delay: the clock says what it has taken.
  std::int64_t taken = pacing_.taken_by(now);
  if (taken - frames_written_ > frames_in(kMaxBehind)) {
    pacing_.anchor(now, frames_written_);
    next_sample_ = due_sample(now, delay);
    synth_.restart_at(next_sample_);
    taken = frames_written_;
  }
  if (delay > 0) {
    device_.note_progress(now, frames_written_ - delay);
  } else {
    device_.note_progress(now);  // nothing queued, so nothing can be stuck
  }
  std::int64_t played = std::min(frames_written_ - delay, taken);
  // Frames queued, by the clock or by the device, whichever holds more.
  std::int64_t queued = std::max<std::int64_t>(frames_written_ - taken, delay);

  bool blocked = false;
  const std::int64_t runs = runs_;
  if (!write_ahead(now, &queued, avail, &blocked)) return service_closed(now);
  if (runs_ != runs) played = 0;  // recovered: the device starts again from nothing
  if (delay > 0 && device_.stalled(now)) {
    give_up(now);
    return service_closed(now);
  }

  // The run ends once its last audible frame has been played and no sound follows within a
  // bridge; what the device still holds is silence, thrown away, never played stale.
  const auto sound = synth_.next_sound(next_sample_);
  const bool sound_ahead = sound && sound->begin < silence_from() + bridge_;
  // A sound server's stream that ran dry in the silence after the sound waits to fill up
  // again before it plays on, and its delay stops going down: by the clock, it has played
  // what it held well before.
  const bool heard_out = played >= sound_frames_end_ || taken >= sound_frames_end_ + kHeldBack;
  if (!sound_ahead && heard_out) {
    device_.drop();
    mode_ = Mode::stopped;
    synth_.forget_before(next_sample_);
    return service_stopped(now);
  }
  synth_.forget_before(std::min(next_sample_, sample_now(now) - latency_));

  Clock::time_point wake;
  if (blocked) {
    wake = std::max(now + kRetry, after(now, queued - pacing_.low()));
  } else if (known_limit() > next_sample_) {
    // More is known than the buffer holds: refill when it runs low.
    wake = after(now, queued - pacing_.low());
  } else {
    // Silence after the last known tone: extend it before the device runs dry.
    wake = after(now, queued - pacing_.lead());
    // A fade-out held back for a tone that may join on goes out as soon as it may: a sound
    // server plays ahead of the clock, and its stream would run dry before it.
    if (const auto held = synth_.next_sound(next_sample_); held && held->begin <= next_sample_) {
      wake = std::min(wake, time_of_sample(next_sample_ + tail_margin_));
    }
  }
  // End the run once its last audible frame has been played.
  if (!sound_ahead) {
    wake = std::min({wake, after(now, sound_frames_end_ - played), after(now, sound_frames_end_ + kHeldBack - taken)});
  }
  if (delay > 0) wake = std::min(wake, device_.stall_deadline() + kMinWake);
  return later(now, wake);
}

std::int64_t PcmWriter::silence_from() const { return std::max(sound_until_, run_first_); }

std::int64_t PcmWriter::known_limit() const {
  const auto run = synth_.run_from(next_sample_, bridge_);
  // No sound within a bridge: known silence keeps the stream fed until it ends.
  if (!run || run->begin >= silence_from() + bridge_) {
    return std::min(known_end_, std::max(next_sample_, sound_until_ + tail_known_));
  }
  // A long silence before the next tone: the stream stops and starts again for it.
  if (run->more_after) return run->end;
  // The fade-out that ends the timeline waits for the silence after it: a tone handed over
  // back to back before then joins on with its phase carried, as if it had been known.
  if (known_end_ <= run->end) return takes_early_ ? run->end : run->fade_out;
  return std::min(known_end_, run->end + tail_known_);
}

bool PcmWriter::write_ahead(Clock::time_point now, std::int64_t* queued, long avail, bool* blocked) {
  // Known tones as far as the buffer holds; silence after them only up to a margin short of
  // now, where a tone handed over later might start.
  const std::int64_t limit = std::max(known_limit(), sample_now(now) - tail_margin_);
  std::int64_t room = std::max<long>(avail, 0);
  for (int writes = 0; writes < kMaxWritesPerCall; ++writes) {
    const std::int64_t count =
        std::min({limit - next_sample_, pacing_.high() - *queued, room, static_cast<std::int64_t>(chunk_.size())});
    if (count <= 0) {
      *blocked = room <= 0 && limit > next_sample_;
      return true;
    }
    const std::span<std::int16_t> chunk(chunk_.data(), static_cast<std::size_t>(count));
    synth_.render(next_sample_, chunk);
    const long written = device_.write(now, chunk);
    if (written == -EAGAIN || written == -EINTR || written == 0) {
      *blocked = true;
      return true;
    }
    if (written < 0) {
      switch (device_.answer(now, written)) {
        case PcmDevice::Answer::ok:
        case PcmDevice::Answer::unknown: *blocked = true; return true;
        case PcmDevice::Answer::restarted: break;
        case PcmDevice::Answer::lost: give_up(now); return false;
      }
      restart_now(now);
      *queued = 0;
      room = device_.buffer_frames();
      continue;
    }
    starts_.written(next_sample_, written, after(now, *queued));
    for (std::int64_t end = written; end > 0; --end) {
      if (chunk[static_cast<std::size_t>(end - 1)] != 0) {
        sound_frames_end_ = frames_written_ + end;
        sound_until_ = next_sample_ + end;
        break;
      }
    }
    frames_written_ += written;
    next_sample_ += written;
    room -= written;
    *queued += written;
    device_.stats().frames_written += written;
  }
  return true;
}

bool PcmWriter::start(Clock::time_point* at) {
  if (!device_.prepare(*at)) {
    give_up(*at);
    return false;
  }
  // A sound server's prepare waits on the server: the run starts when it returns.
  if (time_source_) *at = std::max(*at, time_source_());
  const Clock::time_point now = *at;
  // A stream just prepared that cannot say its delay is a sound server's (the pulse
  // plugin's): it takes frames before they are heard, so no fade-out waits for it.
  const std::optional<long> known = device_.delay_now();
  if (!known) takes_early_ = true;
  const long delay = known.value_or(0);  // a stream just prepared is empty
  // Whatever sounded before has been heard: never play it again.
  std::int64_t first = std::max(sound_until_, due_sample(now, delay));
  // Woken a little late for a tone that has just begun after silence: play it whole, a
  // little late, rather than cut its start off. Inside a run of tones (a siren, when the
  // device comes back in its middle) the rest of the run keeps its time instead.
  if (const auto sound = synth_.next_sound(first);
      sound && !sound->in_run && sound->begin < first && first - sound->begin <= frames_in(kMaxLateStart)) {
    first = std::max(sound->begin, sound_until_);
  }
  restart(now, first);
  mode_ = Mode::running;
  return true;
}

std::int64_t PcmWriter::due_sample(Clock::time_point now, long delay) const {
  // The next frame is heard after the device's delay; it carries the model sample that is
  // due then, less the latency.
  return sample_now(now) - latency_ + std::max(delay, 0L);
}

void PcmWriter::restart(Clock::time_point now, std::int64_t first_sample) {
  ++runs_;
  run_first_ = first_sample;
  frames_written_ = 0;
  sound_frames_end_ = 0;
  pacing_.anchor(now, 0);
  next_sample_ = first_sample;
  synth_.restart_at(next_sample_);
}

void PcmWriter::restart_now(Clock::time_point now) {
  // The device starts again, having thrown away what it held unheard: skip ahead to the
  // sample due now, which may lie before what was written.
  restart(now, due_sample(now, device_.delay_now().value_or(0)));
}

void PcmWriter::give_up(Clock::time_point now) {
  if (device_.is_open()) device_.give_up(now);
  mode_ = Mode::closed;
  unheard_ = true;
}

void PcmWriter::close() {
  device_.close();
  mode_ = Mode::closed;
}

SoundHealth PcmWriter::health() const {
  SoundHealth h;
  h.device_open = device_.is_open();
  h.unheard = unheard_;
  if (!h.device_open && starts_.earliest() != nullptr) h.waiting = *starts_.earliest();
  if (!device_.has_library()) {
    h.line = "veldo: " + (missing_.empty() ? std::string("no sound library was available") : missing_) +
             "; the workout ran silently";
  } else if (!device_.ever_opened()) {
    h.line = "veldo: no sound device was available; the workout ran silently";
  } else {
    h.line = "veldo: sound was lost for a while; some tones were not heard";
  }
  return h;
}

std::string PcmWriter::status_line(Clock::time_point now) const {
  const SoundHealth h = health();
  const bool due = h.unheard || (h.waiting && clock_.at(*h.waiting) <= now);
  return due ? h.line : "";
}

}  // namespace veldo
