#include "console/sound/sound_output.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "console/sound/sound_report.hpp"

namespace veldo {

SoundOutput::SoundOutput(ModelClock clock)
    : SoundOutput(clock, load_alsa(), audio_device_name(std::getenv("VELDO_AUDIO_DEVICE"))) {
  report_path_ = sound_report_path(std::getenv("VELDO_SOUND_REPORT"));
}

SoundOutput::SoundOutput(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device)
    : clock_(clock), device_(device), writer_(clock, std::move(api), std::move(device)) {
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
  if (!report_path_.empty()) write_sound_report(report_path_, report());
}

std::string SoundOutput::report() const {
  const auto us = [](std::chrono::nanoseconds d) { return std::to_string(d.count() / 1000); };
  const ToneLatencies& l = writer_.latencies();
  const SoundStats& s = writer_.stats();
  std::string r;
  const auto line = [&r](const char* key, const std::string& value) {
    r += key;
    r += ' ';
    r += value;
    r += '\n';
  };
  line("device", device_);
  line("model_epoch_monotonic_ns",
       std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.epoch.time_since_epoch()).count()));
  line("configured_latency_us", us(PcmWriter::kLatency));
  line("period_frames", std::to_string(writer_.period_frames()));
  line("buffer_frames", std::to_string(writer_.buffer_frames()));
  line("lead_frames", std::to_string(writer_.lead_frames()));
  line("tones_timed", std::to_string(l.count()));
  line("tones_cut", std::to_string(l.cut()));
  line("latency_min_us", us(l.min()));
  line("latency_mean_us", us(l.mean()));
  line("latency_p50_us", us(l.quantile(0.5)));
  line("latency_p99_us", us(l.quantile(0.99)));
  line("latency_max_us", us(l.max()));
  line("frames_written", std::to_string(s.frames_written));
  line("write_calls", std::to_string(s.write_calls));
  line("recoveries", std::to_string(s.recoveries));
  line("failures", std::to_string(s.failures));
  return r;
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
    const auto wake = writer_.service(PcmWriter::Clock::now(), arrived);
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
