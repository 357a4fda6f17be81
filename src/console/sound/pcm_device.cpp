#include "console/sound/pcm_device.hpp"

#include <algorithm>
#include <cerrno>

#include "console/sound/stream_pacing.hpp"
#include "console/sound/tone_synth.hpp"

namespace veldo {

PcmDevice::PcmDevice(std::shared_ptr<PcmApi> api, std::string name) : api_(std::move(api)), name_(std::move(name)) {}

PcmDevice::~PcmDevice() { close(); }

bool PcmDevice::open(Clock::time_point now) {
  ++stats_.open_attempts;
  next_open_ = now + kReopenInterval;
  PcmHandle* pcm = nullptr;
  if (api_->open(&pcm, name_.c_str()) < 0 || pcm == nullptr) return false;
  unsigned long buffer = 0;
  unsigned long period = 0;
  const bool ready = api_->set_params(pcm, kSampleRate, kRequestedBufferUs) >= 0 &&
                     api_->get_params(pcm, &buffer, &period) >= 0 && period > 0 && buffer >= period &&
                     api_->set_sw_params(pcm, std::min(kStartThreshold, buffer), period) >= 0;
  if (!ready) {
    api_->close(pcm);
    return false;
  }
  pcm_ = pcm;
  period_ = static_cast<std::int64_t>(period);
  buffer_ = static_cast<std::int64_t>(buffer);
  ever_opened_ = true;
  stats_.device_open = true;
  unanswered_since_.reset();
  recent_recoveries_.clear();
  return true;
}

bool PcmDevice::prepare(Clock::time_point now) {
  if (api_->state(pcm_) != PcmState::prepared && api_->prepare(pcm_) < 0) {
    give_up(now);
    return false;
  }
  last_played_ = 0;
  unanswered_since_.reset();
  last_progress_ = last_check_ = now;
  return true;
}

PcmDevice::Answer PcmDevice::avail_delay(Clock::time_point now, long* avail, long* delay) {
  const int err = api_->avail_delay(pcm_, avail, delay);
  if (err >= 0) {
    unanswered_since_.reset();
    return Answer::ok;
  }
  return answer(now, err);
}

std::optional<long> PcmDevice::delay_now() {
  long avail = 0;
  long delay = 0;
  if (api_->avail_delay(pcm_, &avail, &delay) < 0) return std::nullopt;
  unanswered_since_.reset();
  return delay;
}

long PcmDevice::write(Clock::time_point /*now*/, std::span<const std::int16_t> frames) {
  ++stats_.write_calls;
  const long written = api_->writei(pcm_, frames.data(), static_cast<unsigned long>(frames.size()));
  if (written > 0) unanswered_since_.reset();
  return written;
}

PcmDevice::Answer PcmDevice::answer(Clock::time_point now, long err) {
  const PcmState state = api_->state(pcm_);
  if (state == PcmState::disconnected) {
    give_up(now);
    return Answer::lost;
  }
  // A suspended device is woken without waiting: snd_pcm_recover would sleep a second at
  // a time while it says -EAGAIN. What it held is stale by then, so the run starts afresh.
  if (err == -ESTRPIPE || state == PcmState::suspended) {
    const int resumed = api_->resume(pcm_);
    if (resumed == -EAGAIN) return not_now(now);
    if (resumed >= 0) api_->drop(pcm_);
    if (api_->prepare(pcm_) < 0) {
      give_up(now);
      return Answer::lost;
    }
    return count_recovery(now) ? Answer::restarted : Answer::lost;
  }
  if (err == -EPIPE || state == PcmState::xrun) {
    if (api_->prepare(pcm_) < 0) {
      give_up(now);
      return Answer::lost;
    }
    return count_recovery(now) ? Answer::restarted : Answer::lost;
  }
  // Anything else from a device that still says it is prepared or running is taken as
  // "not now", for as long as it answers again within the limit.
  if (state == PcmState::prepared || state == PcmState::running || err == -EAGAIN || err == -EINTR) {
    return not_now(now);
  }
  give_up(now);
  return Answer::lost;
}

PcmDevice::Answer PcmDevice::not_now(Clock::time_point now) {
  if (!unanswered_since_) unanswered_since_ = now;
  if (now - *unanswered_since_ <= kUnansweredLimit) return Answer::unknown;
  give_up(now);
  return Answer::lost;
}

bool PcmDevice::count_recovery(Clock::time_point now) {
  ++stats_.recoveries;
  recent_recoveries_.push_back(now);
  while (now - recent_recoveries_.front() > std::chrono::seconds{1}) {
    recent_recoveries_.pop_front();
  }
  if (static_cast<int>(recent_recoveries_.size()) > kMaxRecoveriesPerSecond) {
    give_up(now);
    return false;
  }
  last_played_ = 0;
  unanswered_since_.reset();
  last_progress_ = last_check_ = now;
  return true;
}

void PcmDevice::drop() { api_->drop(pcm_); }

void PcmDevice::note_progress(Clock::time_point now, std::int64_t played) {
  if (played != last_played_) {
    // Looked at seldom, a device that has just stopped still shows movement since the last
    // look: it moved until it had played this much at full speed, and no longer.
    last_progress_ =
        std::min(now, last_check_ + std::chrono::duration_cast<Clock::duration>(duration_of(played - last_played_)));
    last_played_ = played;
  }
  last_check_ = now;
}

void PcmDevice::give_up(Clock::time_point now) {
  close();
  ++stats_.failures;
  next_open_ = now + kReopenInterval;
}

void PcmDevice::close() {
  if (pcm_ != nullptr) api_->close(pcm_);  // closing drops whatever is still queued
  pcm_ = nullptr;
  stats_.device_open = false;
  recent_recoveries_.clear();
}

}  // namespace veldo
