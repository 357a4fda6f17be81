#include "console/sound/sound_output.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace veldo {

SoundOutput::SoundOutput(ModelClock clock)
    : SoundOutput(clock, load_alsa(), audio_device_name(std::getenv("VELDO_AUDIO_DEVICE"))) {}

SoundOutput::SoundOutput(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device)
    : writer_(clock, std::move(api), std::move(device)) {
  status_ = writer_.status_line();
  // The sound thread, and every thread the sound library starts from it, takes no
  // signals: the program thread alone runs the handlers, so that none can run beside the
  // terminal host's teardown and write to the pipe it has just closed.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SoundOutput::~SoundOutput() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SoundOutput::queue_tone(const ToneSpan& tone) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(tone);
  }
  wake_.notify_one();
}

std::string SoundOutput::status_line() const {
  std::lock_guard lock(mutex_);
  return status_;
}

SoundStats SoundOutput::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void SoundOutput::run() {
  pthread_setname_np(pthread_self(), "veldo-sound");
  std::vector<ToneSpan> arrived;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    arrived.clear();
    arrived.swap(incoming_);
    lock.unlock();
    const auto wake = writer_.step(PcmWriter::Clock::now(), arrived);
    lock.lock();
    stats_ = writer_.stats();
    status_ = writer_.status_line();
    const auto ready = [this] { return stop_ || !incoming_.empty(); };
    // Idle, the thread blocks until a tone arrives: no wake-ups while nothing sounds.
    if (wake) {
      wake_.wait_until(lock, *wake, ready);
    } else {
      wake_.wait(lock, ready);
    }
  }
}

}  // namespace veldo
