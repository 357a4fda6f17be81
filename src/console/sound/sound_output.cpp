#include "console/sound/sound_output.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/sound/sound_report.hpp"

namespace veldo {

SoundOutput::Shared::Shared(ModelClock clock_in, SoundOptions options)
    : clock(clock_in),
      report_path(std::move(options.report_path)),
      writer(clock_in, std::move(options.api), std::move(options.device), std::move(options.missing)) {
  writer.health_into(health);
  writer.set_time_source([] { return PcmWriter::Clock::now(); });
  sem_init(&wake, 0, 0);
}

SoundOutput::Shared::~Shared() { sem_destroy(&wake); }

namespace {

// Until `deadline` on the monotonic clock (the steady clock's), or until posted.
void wait_for_post(sem_t& sem, std::optional<PcmWriter::Clock::time_point> deadline) {
  if (!deadline) {
    while (sem_wait(&sem) != 0 && errno == EINTR) {
    }
    return;
  }
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch());
  if (since_epoch.count() < 0) return;
  const timespec at{.tv_sec = static_cast<std::time_t>(since_epoch.count() / 1'000'000'000),
                    .tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000)};
  while (sem_clockwait(&sem, CLOCK_MONOTONIC, &at) != 0 && errno == EINTR) {
  }
}

}  // namespace

SoundOutput::SoundOutput(ModelClock clock, SoundOptions options)
    : shared_(std::make_shared<Shared>(clock, std::move(options))) {
  // The sound thread, and every thread the sound library starts from it, takes no
  // signals: the program thread alone runs the handlers, so that none can run beside the
  // terminal host's teardown and write to the pipe it has just closed.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([shared = shared_] { run(shared); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SoundOutput::~SoundOutput() { stop(); }

void SoundOutput::begin_stop() {
  if (stop_deadline_) return;
  stop_deadline_ = std::chrono::steady_clock::now() + kStopLimit;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  sem_post(&shared_->wake);
}

bool SoundOutput::stop() {
  if (stopped_) return !left_behind_;
  stopped_ = true;
  begin_stop();
  std::unique_lock lock(shared_->mutex);
  if (!shared_->finished_cv.wait_until(lock, *stop_deadline_, [this] { return shared_->finished; })) {
    // Held in a call to the device: the thread keeps what it uses and ends with the process.
    lock.unlock();
    thread_.detach();
    left_behind_ = true;
    return false;
  }
  lock.unlock();
  thread_.join();
  if (!shared_->report_path.empty()) {
    write_sound_report(shared_->report_path, format_sound_report(shared_->writer, shared_->clock));
  }
  return true;
}

bool SoundOutput::Shared::urgent(const ToneSpan& tone) const {
  if (servicing) return false;  // the thread looks at what came meanwhile before it sleeps
  if (!planned) return true;
  // Without a device, nothing can be done for a tone before the next attempt to open one.
  if (!health.device_open) return false;
  return PcmWriter::hand_over_by(clock, tone) < *planned;
}

void SoundOutput::queue_tone(const ToneSpan& tone) {
  Shared& s = *shared_;
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    s.incoming.push_back(tone);
    if (!s.woken && s.urgent(tone)) wake = s.woken = true;
  }
  if (wake) sem_post(&s.wake);
}

std::string SoundOutput::status_line() const {
  const Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  // Tones the thread has not taken yet count too: it sleeps while no device is open.
  std::optional<Cycles> waiting = s.health.waiting;
  if (!s.health.device_open) {
    for (const ToneSpan& t : s.incoming) {
      if (audible(t.frequency)) waiting = std::min(waiting.value_or(t.start), t.start);
    }
  }
  const bool due = s.health.unheard || (waiting && *waiting <= s.clock.now());
  return due ? s.health.line : "";
}

SoundStats SoundOutput::stats() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stats;
}

void SoundOutput::run(const std::shared_ptr<Shared>& shared) {
  pthread_setname_np(pthread_self(), "veldo-sound");
  Shared& s = *shared;
  std::vector<ToneSpan> arrived;
  std::unique_lock lock(s.mutex);
  while (!s.stop) {
    arrived.clear();
    arrived.swap(s.incoming);
    s.woken = false;
    s.servicing = true;
    lock.unlock();
    const auto wake = s.writer.service(PcmWriter::Clock::now(), arrived);
    lock.lock();
    s.servicing = false;
    s.planned = wake;
    s.stats = s.writer.stats();
    s.writer.health_into(s.health);
    // Tones that came while the writer worked may be needed before the planned wake.
    if (s.stop || std::any_of(s.incoming.begin(), s.incoming.end(), [&s](const ToneSpan& t) { return s.urgent(t); })) {
      continue;
    }
    // No tone waits for this thread now (none set `woken` while it worked): a post still
    // counted is for tones already taken.
    while (sem_trywait(&s.wake) == 0) {
    }
    lock.unlock();
    // Idle, the thread blocks until a tone arrives: no wake-ups while nothing sounds. A
    // tone that comes before the wait begins has posted, and the wait returns at once.
    wait_for_post(s.wake, wake);
    lock.lock();
  }
  lock.unlock();
  // The device closes here, in the thread, where a close that blocks holds up no one.
  s.writer.close();
  lock.lock();
  s.finished = true;
  s.finished_cv.notify_one();
}

}  // namespace veldo
