#include "console/sound/pcm_device.hpp"

#include <algorithm>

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
  recent_recoveries_.clear();
  return true;
}

bool PcmDevice::prepare(Clock::time_point now) {
  if (api_->state(pcm_) != PcmState::prepared && api_->prepare(pcm_) < 0) {
    give_up(now);
    return false;
  }
  last_played_ = 0;
  last_progress_ = last_check_ = now;
  return true;
}

int PcmDevice::avail_delay(long* avail, long* delay) { return api_->avail_delay(pcm_, avail, delay); }

long PcmDevice::write(std::span<const std::int16_t> frames) {
  ++stats_.write_calls;
  return api_->writei(pcm_, frames.data(), static_cast<unsigned long>(frames.size()));
}

bool PcmDevice::recover(Clock::time_point now, long err) {
  if (api_->state(pcm_) == PcmState::disconnected || api_->recover(pcm_, static_cast<int>(err)) < 0) {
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
  last_played_ = 0;
  last_progress_ = last_check_ = now;
  return true;
}

bool PcmDevice::drop(Clock::time_point now) {
  if (api_->drop(pcm_) < 0) {
    give_up(now);
    return false;
  }
  return true;
}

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
