#include "console/sound/sound_output.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

#include "console/helper_thread_signals.hpp"
#include "console/sound/sound_report.hpp"

namespace veldo {

SoundOutput::SoundOutput(ModelClock clock, SoundOptions options)
    : clock_(clock),
      report_path_(std::move(options.report_path)),
      writer_(clock, std::move(options.api), std::move(options.device), std::move(options.missing)) {
  health_ = writer_.health();
  writer_.set_time_source([] { return PcmWriter::Clock::now(); });
  // The sound thread, and every thread the sound library starts from it, takes no
  // signals but its own crashes: the program thread alone runs the handlers, so that none
  // can run beside the terminal host's teardown and write to the pipe it has just closed.
  const sigset_t all = helper_thread_signals();
  sigset_t old;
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
  if (!report_path_.empty()) write_sound_report(report_path_, format_sound_report(writer_, clock_));
}

bool SoundOutput::urgent(const ToneSpan& tone) const {
  if (servicing_) return false;  // the thread looks at what came meanwhile before it sleeps
  if (!planned_) return true;
  // Without a device, nothing can be done for a tone before the next attempt to open one.
  if (!health_.device_open) return false;
  return PcmWriter::hand_over_by(clock_, tone) < *planned_;
}

void SoundOutput::queue_tone(const ToneSpan& tone) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(tone);
    if (!woken_ && urgent(tone)) wake = woken_ = true;
  }
  if (wake) wake_.notify_one();
}

std::string SoundOutput::status_line() const {
  std::lock_guard lock(mutex_);
  // Tones the thread has not taken yet count too: it sleeps while no device is open.
  std::optional<Cycles> waiting = health_.waiting;
  if (!health_.device_open) {
    for (const ToneSpan& t : incoming_) {
      if (audible(t.frequency)) waiting = std::min(waiting.value_or(t.start), t.start);
    }
  }
  const bool due = health_.unheard || (waiting && *waiting <= clock_.now());
  return due ? health_.line : "";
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
    woken_ = false;
    servicing_ = true;
    lock.unlock();
    const auto wake = writer_.service(PcmWriter::Clock::now(), arrived);
    lock.lock();
    servicing_ = false;
    planned_ = wake;
    stats_ = writer_.stats();
    health_ = writer_.health();
    // Tones that came while the writer worked may be needed before the planned wake.
    if (std::any_of(incoming_.begin(), incoming_.end(), [this](const ToneSpan& t) { return urgent(t); })) {
      continue;
    }
    // Idle, the thread blocks until a tone arrives: no wake-ups while nothing sounds.
    const auto ready = [this] { return stop_ || woken_; };
    if (wake) {
      wake_.wait_until(lock, *wake, ready);
    } else {
      wake_.wait(lock, ready);
    }
  }
}

}  // namespace veldo
