#include "console/sound/pcm_writer.hpp"

#include <algorithm>
#include <cerrno>

namespace veldo {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// A lead of at least this much keeps a device with tiny periods from running dry between
// two wake-ups.
constexpr std::chrono::milliseconds kMinLead{10};
// Silence shorter than this (the program's gaps between beeps) keeps the stream running,
// so the tones on both sides keep their exact distance.
constexpr std::chrono::milliseconds kBridge{250};
// The shortest sleep between two calls: no wake-up can come back at once and spin.
constexpr std::chrono::milliseconds kMinWake{1};
constexpr std::chrono::milliseconds kMinRetry{2};
// Held up longer than this (a suspended machine), the stream skips ahead instead of
// rendering everything it missed.
constexpr std::chrono::seconds kMaxBehind{1};
constexpr int kMaxWritesPerStep = 8;

std::int64_t frames_in(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  return ns / kNsPerSecond * kSampleRate + ns % kNsPerSecond * kSampleRate / kNsPerSecond;
}

// The time it takes to play `frames`, rounded up.
std::chrono::nanoseconds duration_of(std::int64_t frames) {
  const std::int64_t whole = frames / kSampleRate;
  const std::int64_t rest = frames % kSampleRate;
  return std::chrono::nanoseconds{whole * kNsPerSecond +
                                  (rest * kNsPerSecond + kSampleRate - 1) / kSampleRate};
}

PcmWriter::Clock::time_point later(PcmWriter::Clock::time_point now,
                                   PcmWriter::Clock::time_point wake) {
  return std::max(wake, now + kMinWake);
}

}  // namespace

PcmWriter::PcmWriter(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device)
    : clock_(clock),
      api_(std::move(api)),
      device_(std::move(device)),
      latency_(frames_in(kLatency)),
      bridge_(frames_in(kBridge)) {}

PcmWriter::~PcmWriter() { close_device(); }

std::int64_t PcmWriter::sample_now(Clock::time_point now) const {
  return sample_at(from_nanoseconds(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock_.epoch)));
}

PcmWriter::Clock::time_point PcmWriter::time_of_sample(std::int64_t sample) const {
  return clock_.epoch + std::chrono::duration_cast<Clock::duration>(duration_of(sample));
}

std::int64_t PcmWriter::frames_since_anchor(Clock::time_point now) const {
  return frames_in(std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_time_));
}

PcmWriter::Clock::time_point PcmWriter::anchor_plus(std::int64_t frames) const {
  return anchor_time_ + std::chrono::duration_cast<Clock::duration>(duration_of(frames));
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service(Clock::time_point now,
                                                            std::span<const ToneSpan> arrived) {
  take(arrived);
  switch (mode_) {
    case Mode::closed:
      return service_closed(now);
    case Mode::stopped:
      return service_stopped(now);
    case Mode::running:
      return service_running(now);
  }
  return std::nullopt;
}

void PcmWriter::take(std::span<const ToneSpan> arrived) {
  for (const ToneSpan& tone : arrived) {
    if (mode_ == Mode::running && audible(tone.frequency)) {
      // The program queues a tone as it begins, so it may arrive after the stream has
      // passed its start. Only silence has been written since then: move back over it and
      // play the tone whole, a few milliseconds late, rather than cut its start off.
      const std::int64_t target = std::max(sample_at(tone.start), sound_until_);
      if (target < next_sample_ && next_sample_ - target <= lead_ + period_) {
        next_sample_ = target;
      }
    }
    synth_.add(tone, next_sample_);
    if (audible(tone.frequency)) {
      starts_.push_back({std::max(sample_at(tone.start), next_sample_), tone.start});
    }
  }
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_closed(Clock::time_point now) {
  const std::int64_t horizon = sample_now(now) - latency_;
  synth_.forget_before(horizon);
  drop_starts_before(horizon);
  if (!api_) return std::nullopt;
  const bool sound_ahead = synth_.next_sound(horizon).has_value();
  if (attempted_) {
    // A dead device is retried only while there is something to play, every few seconds.
    if (!sound_ahead) return std::nullopt;
    if (now < next_open_) return next_open_;
  }
  attempted_ = true;
  if (!open_device()) {
    next_open_ = now + kReopenInterval;
    if (!sound_ahead) return std::nullopt;
    unheard_ = true;
    return next_open_;
  }
  mode_ = Mode::stopped;
  return service_stopped(now);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_stopped(Clock::time_point now) {
  const std::int64_t now_sample = sample_now(now);
  const std::int64_t horizon = now_sample - latency_;
  const auto sound = synth_.next_sound(std::max(horizon, next_sample_));
  if (!sound) {
    synth_.forget_before(horizon);
    drop_starts_before(horizon);
    return std::nullopt;
  }
  // Start a latency early, so that a late wake-up still finds the tone ahead.
  if (now_sample < sound->begin - latency_) {
    return later(now, time_of_sample(sound->begin - latency_));
  }
  if (!start(now)) return service_closed(now);
  return service_running(now);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_running(Clock::time_point now) {
  long avail = 0;
  long delay = 0;
  const auto retry = later(now, now + std::max<Clock::duration>(duration_of(period_), kMinRetry));
  if (const int err = api_->avail_delay(pcm_, &avail, &delay); err < 0) {
    if (err == -EAGAIN || err == -EINTR) {
      if (now - last_progress_ <= kStallLimit) return retry;
      give_up(now);
      return service_closed(now);
    }
    if (!recover(now, err)) return service_closed(now);
    avail = static_cast<long>(buffer_);
    delay = 0;
  }
  delay = std::clamp<long>(delay, 0, static_cast<long>(buffer_));
  const std::int64_t played = frames_written_ - delay;
  if (played != last_played_) {
    last_played_ = played;
    last_progress_ = now;
  }

  std::int64_t due = anchor_frames_ + frames_since_anchor(now) + lead_;
  if (due - frames_written_ > frames_in(kMaxBehind)) {
    skip_ahead(now, due_sample(now, delay));
    due = frames_written_ + lead_;
  }
  std::int64_t room = std::max<long>(avail, 0);
  // A device that plays slower than the clock holds the stream back by its own fill.
  std::int64_t fill = delay;
  bool blocked = false;
  int writes = 0;
  while (!blocked && frames_written_ < due && writes < kMaxWritesPerStep) {
    const std::int64_t count =
        std::min({period_, due - frames_written_, room, lead_ + period_ - fill});
    if (count <= 0) {
      blocked = true;
      break;
    }
    const std::span<std::int16_t> chunk(chunk_.data(), static_cast<std::size_t>(count));
    synth_.render(next_sample_, chunk);
    const long written =
        api_->writei(pcm_, chunk.data(), static_cast<unsigned long>(count));
    ++writes;
    ++stats_.write_calls;
    if (written == -EAGAIN || written == -EINTR || written == 0) {
      blocked = true;
      break;
    }
    if (written < 0) {
      if (!recover(now, written)) return service_closed(now);
      due = frames_written_ + lead_;
      room = buffer_;
      fill = 0;
      continue;
    }
    time_starts(now, fill, written);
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
    fill += written;
    stats_.frames_written += written;
    last_progress_ = now;
  }

  if (now - last_progress_ > kStallLimit) {
    give_up(now);
    return service_closed(now);
  }

  // Wind down once the sound is over and has been heard, with a period of silence after it
  // so that the device never plays stale samples.
  const auto sound = synth_.next_sound(next_sample_);
  const bool sound_ahead = sound && sound->begin < next_sample_ + bridge_;
  if (!sound_ahead && frames_written_ - sound_frames_end_ >= period_ &&
      played >= sound_frames_end_) {
    if (api_->drop(pcm_) < 0) {
      give_up(now);
      return service_closed(now);
    }
    mode_ = Mode::stopped;
    synth_.forget_before(next_sample_);
    return service_stopped(now);
  }
  synth_.forget_before(next_sample_);

  if (writes == kMaxWritesPerStep && !blocked) return later(now, now);
  if (blocked || frames_written_ < due) return retry;
  // The next period falls due.
  return later(now, anchor_plus(frames_written_ - anchor_frames_ + period_ - lead_));
}

bool PcmWriter::open_device() {
  ++stats_.open_attempts;
  PcmHandle* pcm = nullptr;
  if (api_->open(&pcm, device_.c_str()) < 0 || pcm == nullptr) return false;
  unsigned long buffer = 0;
  unsigned long period = 0;
  const bool ready = api_->set_params(pcm, kSampleRate, kRequestedBufferUs) >= 0 &&
                     api_->get_params(pcm, &buffer, &period) >= 0 && period > 0 &&
                     buffer >= period && api_->set_sw_params(pcm, period, period) >= 0;
  if (!ready) {
    api_->close(pcm);
    return false;
  }
  pcm_ = pcm;
  period_ = static_cast<std::int64_t>(period);
  buffer_ = static_cast<std::int64_t>(buffer);
  lead_ = std::min(buffer_, std::max(2 * period_, frames_in(kMinLead)));
  chunk_.assign(static_cast<std::size_t>(period_), 0);
  opened_ = true;
  stats_.device_open = true;
  recent_recoveries_.clear();
  return true;
}

bool PcmWriter::start(Clock::time_point now) {
  if (api_->state(pcm_) != PcmState::prepared && api_->prepare(pcm_) < 0) {
    give_up(now);
    return false;
  }
  long avail = 0;
  long delay = 0;
  if (api_->avail_delay(pcm_, &avail, &delay) < 0) delay = 0;
  // Whatever sounded before has been heard: never play it again.
  std::int64_t first = std::max(sound_until_, due_sample(now, delay));
  // Woken a little late for a tone that has just begun after silence: play it whole, a
  // little late, rather than cut its start off. Inside a run of tones (a siren, when the
  // device comes back in its middle) the rest of the run keeps its time instead.
  if (const auto sound = synth_.next_sound(first);
      sound && !sound->in_run && sound->begin < first && first - sound->begin <= lead_ + period_) {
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
  frames_written_ = 0;
  anchor_frames_ = 0;
  sound_frames_end_ = 0;
  last_played_ = 0;
  last_progress_ = now;
  skip_ahead(now, first_sample);
}

void PcmWriter::skip_ahead(Clock::time_point now, std::int64_t first_sample) {
  anchor_time_ = now;
  anchor_frames_ = frames_written_;
  next_sample_ = first_sample;
  synth_.restart_at(next_sample_);
}

bool PcmWriter::recover(Clock::time_point now, long err) {
  if (api_->state(pcm_) == PcmState::disconnected ||
      api_->recover(pcm_, static_cast<int>(err)) < 0) {
    give_up(now);
    return false;
  }
  ++stats_.recoveries;
  recent_recoveries_.push_back(now);
  while (now - recent_recoveries_.front() > std::chrono::seconds{1}) {
    recent_recoveries_.pop_front();
  }
  if (static_cast<int>(recent_recoveries_.size()) > kMaxRecoveriesPerSecond) {
    give_up(now);
    return false;
  }
  // The device starts again, having thrown away what it held unheard: skip ahead to the
  // sample due now, which may lie before what was written.
  long avail = 0;
  long delay = 0;
  if (api_->avail_delay(pcm_, &avail, &delay) < 0) delay = 0;
  restart(now, due_sample(now, delay));
  return true;
}

void PcmWriter::give_up(Clock::time_point now) {
  close_device();
  mode_ = Mode::closed;
  unheard_ = true;
  ++stats_.failures;
  next_open_ = now + kReopenInterval;
}

void PcmWriter::close_device() {
  if (pcm_ != nullptr) api_->close(pcm_);  // closing drops whatever is still queued
  pcm_ = nullptr;
  stats_.device_open = false;
  recent_recoveries_.clear();
}

void PcmWriter::time_starts(Clock::time_point now, std::int64_t fill, std::int64_t written) {
  const std::int64_t end = next_sample_ + written;
  while (!starts_.empty() && starts_.front().first_sample < end) {
    const PendingStart s = starts_.front();
    starts_.pop_front();
    if (s.first_sample < next_sample_) {
      latencies_.add_cut();  // skipped over by a restart or a recovery
      continue;
    }
    const Clock::time_point leaves = now + duration_of(fill + s.first_sample - next_sample_);
    latencies_.add(std::chrono::duration_cast<std::chrono::nanoseconds>(leaves - clock_.at(s.start)));
  }
}

void PcmWriter::drop_starts_before(std::int64_t sample) {
  while (!starts_.empty() && starts_.front().first_sample < sample) {
    starts_.pop_front();
    latencies_.add_cut();
  }
}

std::string PcmWriter::status_line() const {
  if (!api_ || (attempted_ && !opened_)) {
    return "veldo: no sound device was available; the workout ran silently";
  }
  if (unheard_) return "veldo: sound was lost for a while; some tones were not heard";
  return "";
}

}  // namespace veldo
