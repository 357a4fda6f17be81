#include "console/sound/pcm_stream.hpp"

#include <algorithm>
#include <cerrno>

#include "console/sound/stream_pacing.hpp"
#include "console/sound/tone_synth.hpp"

namespace veldo {

PcmStream::PcmStream(std::shared_ptr<PcmApi> api, std::string name) : api_(std::move(api)), name_(std::move(name)) {}

PcmStream::~PcmStream() { close(); }

bool PcmStream::open(Clock::time_point now) {
  ++stats_.open_attempts;
  next_open_ = now + kReopenInterval;
  PcmHandle* pcm = nullptr;
  if (api_->open(&pcm, name_.c_str()) < 0 || pcm == nullptr) return false;
  unsigned long buffer = 0;
  unsigned long period = 0;
  const bool ready = api_->configure(pcm, kSampleRate, kRequestedBufferUs, kStartThreshold, &buffer, &period) >= 0 &&
                     period > 0 && buffer >= period;
  if (!ready) {
    api_->close(pcm);
    return false;
  }
  pcm_ = pcm;
  played_silent_.reset();
  period_ = static_cast<std::int64_t>(period);
  buffer_ = static_cast<std::int64_t>(buffer);
  ever_opened_ = true;
  stats_.device_open = true;
  unanswered_since_.reset();
  recent_recoveries_.clear();
  return true;
}

bool PcmStream::prepare(Clock::time_point now) {
  // Always afresh: the pulse plugin's stream from the open says its delay is 0 all the while
  // it plays, and only a stream made by a prepare says where it is.
  if (api_->prepare(pcm_) < 0) {
    give_up(now);
    return false;
  }
  last_delay_ = 0;
  emptied(now);
  return true;
}

bool PcmStream::keep_played_silent() {
  if (!played_silent_) played_silent_ = api_->keep_played_silent(pcm_) >= 0;
  return *played_silent_;
}

std::optional<long> PcmStream::delay_now() {
  long avail = 0;
  long delay = 0;
  if (api_->avail_delay(pcm_, &avail, &delay) < 0) return std::nullopt;
  unanswered_since_.reset();
  return delay;
}

StreamFill PcmStream::queued(Clock::time_point now) {
  long avail = 0;
  long delay = 0;
  StreamFill fill;
  if (const int err = api_->avail_delay(pcm_, &avail, &delay); err >= 0) {
    unanswered_since_.reset();
    fill = {StreamAnswer::ok, avail, std::clamp<long>(delay, 0, static_cast<long>(buffer_))};
  } else {
    switch (answer(now, err)) {
      case StreamAnswer::ok:
      case StreamAnswer::unknown: fill = {StreamAnswer::unknown, static_cast<long>(buffer_), 0}; break;
      case StreamAnswer::restarted: fill = restarted(); break;
      case StreamAnswer::lost: return {StreamAnswer::lost};
    }
  }
  // A device that cannot say holds nothing that could be stuck, as far as we know.
  last_delay_ = fill.answer == StreamAnswer::ok ? fill.delay : 0;
  if (last_delay_ > 0) {
    note_progress(now, written_ - last_delay_);
  } else {
    last_progress_ = last_check_ = now;
  }
  return fill;
}

StreamFill PcmStream::write(Clock::time_point now, std::span<const std::int16_t> frames) {
  ++stats_.write_calls;
  const long written = api_->writei(pcm_, frames.data(), static_cast<unsigned long>(frames.size()));
  if (written > 0) {
    unanswered_since_.reset();
    written_ += written;
    stats_.frames_written += written;
    return {.answer = StreamAnswer::ok, .written = written};
  }
  // Full, or interrupted: the clock says when there is room again.
  if (written == -EAGAIN || written == -EINTR || written == 0) return {StreamAnswer::unknown};
  switch (answer(now, written)) {
    case StreamAnswer::ok:
    case StreamAnswer::unknown: return {StreamAnswer::unknown};
    case StreamAnswer::restarted: return restarted();
    case StreamAnswer::lost: break;
  }
  return {StreamAnswer::lost};
}

StreamFill PcmStream::restarted() {
  return {StreamAnswer::restarted, static_cast<long>(buffer_), delay_now().value_or(0)};
}

StreamAnswer PcmStream::answer(Clock::time_point now, long err) {
  const PcmState state = api_->state(pcm_);
  if (state == PcmState::disconnected) {
    give_up(now);
    return StreamAnswer::lost;
  }
  // A suspended device is woken without waiting: snd_pcm_recover would sleep a second at
  // a time while it says -EAGAIN. What it held is stale by then, so the run starts afresh;
  // the drop that throws it away is the same non-blocking drop as at a run's end.
  if (err == -ESTRPIPE || state == PcmState::suspended) {
    const int resumed = api_->resume(pcm_);
    if (resumed == -EAGAIN) return not_now(now);
    if (resumed >= 0) api_->drop(pcm_);
    return prepare_again(now);
  }
  if (err == -EPIPE || state == PcmState::xrun) return prepare_again(now);
  // Anything else from a device that still says it is prepared or running is taken as
  // "not now", for as long as it answers again within the limit.
  if (state == PcmState::prepared || state == PcmState::running || err == -EAGAIN || err == -EINTR) {
    return not_now(now);
  }
  give_up(now);
  return StreamAnswer::lost;
}

StreamAnswer PcmStream::not_now(Clock::time_point now) {
  if (!unanswered_since_) unanswered_since_ = now;
  if (now - *unanswered_since_ <= kUnansweredLimit) return StreamAnswer::unknown;
  give_up(now);
  return StreamAnswer::lost;
}

StreamAnswer PcmStream::prepare_again(Clock::time_point now) {
  if (api_->prepare(pcm_) < 0) {
    give_up(now);
    return StreamAnswer::lost;
  }
  return count_recovery(now) ? StreamAnswer::restarted : StreamAnswer::lost;
}

bool PcmStream::count_recovery(Clock::time_point now) {
  ++stats_.recoveries;
  recent_recoveries_.push_back(now);
  while (now - recent_recoveries_.front() > std::chrono::seconds{1}) {
    recent_recoveries_.pop_front();
  }
  if (static_cast<int>(recent_recoveries_.size()) > kMaxRecoveriesPerSecond) {
    give_up(now);
    return false;
  }
  emptied(now);
  return true;
}

void PcmStream::emptied(Clock::time_point now) {
  written_ = 0;
  last_played_ = 0;
  unanswered_since_.reset();
  last_progress_ = last_check_ = now;
}

void PcmStream::note_progress(Clock::time_point now, std::int64_t played) {
  if (played != last_played_) {
    // Looked at seldom, a device that has just stopped still shows movement since the last
    // look: it moved until it had played this much at full speed, and no longer.
    last_progress_ =
        std::min(now, last_check_ + std::chrono::duration_cast<Clock::duration>(duration_of(played - last_played_)));
    last_played_ = played;
  }
  last_check_ = now;
}

bool PcmStream::check_stall(Clock::time_point now) {
  if (last_delay_ <= 0 || now - last_progress_ <= kStallLimit) return false;
  give_up(now);
  return true;
}

std::optional<PcmStream::Clock::time_point> PcmStream::stall_deadline() const {
  if (last_delay_ <= 0) return std::nullopt;
  return last_progress_ + kStallLimit;
}

void PcmStream::drop() { api_->drop(pcm_); }

void PcmStream::give_up(Clock::time_point now) {
  close();
  ++stats_.failures;
  next_open_ = now + kReopenInterval;
}

void PcmStream::close() {
  // snd_pcm_close drops whatever is still queued, on this handle without waiting for it.
  if (pcm_ != nullptr) api_->close(pcm_);
  pcm_ = nullptr;
  stats_.device_open = false;
  recent_recoveries_.clear();
}

}  // namespace veldo
