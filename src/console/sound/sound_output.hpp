#pragma once
// The sound host: plays the model's tone timeline through ALSA's "default" device (which
// reaches PipeWire or PulseAudio where they run) on a thread of its own, at model time plus
// a fixed latency. Without a library or a device it stays silent and every timing holds,
// because the timeline is model time.
#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/host.hpp"
#include "console/sound/pcm_writer.hpp"
#include "console/sound/sound_options.hpp"

namespace veldo {

class SoundOutput final : public ToneSink {
 public:
  // How long the program's end waits for the sound thread. A device whose open or close
  // blocks (a wedged sound server's plugin, ALSA's file device on a pipe nobody reads)
  // keeps the thread, not the program: it is left behind, and the report is not written.
  static constexpr std::chrono::milliseconds kStopLimit{150};

  SoundOutput(ModelClock clock, SoundOptions options);
  // Stops the thread within the limit, as `stop` does.
  ~SoundOutput() override;

  // Stops the thread within the limit; tones still queued may be cut off. Then writes the
  // report, if asked. False when the thread was left behind in a call to the device: the
  // process should then end without running its exit-time destructors under it.
  bool stop();
  // Asks the thread to stop and starts the limit's clock without waiting, so that the wait
  // in `stop` runs alongside whatever the program's end does first (giving the terminal
  // back to a window that reads nothing takes its own time).
  void begin_stop();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Called from the program thread, in timeline order. The sound thread is woken only when
  // it would otherwise sleep past the moment the tone must be written.
  void queue_tone(const ToneSpan& tone) override;

  // Empty unless tones were due and went unheard; otherwise one line, to print once the
  // terminal is restored.
  std::string status_line() const;
  SoundStats stats() const;

 private:
  // Everything the thread touches, kept alive by the thread itself if it is left behind.
  struct Shared {
    Shared(ModelClock clock, SoundOptions options);
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // Whether a tone handed over now must wake the thread; under the lock.
    bool urgent(const ToneSpan& tone) const;

    mutable std::mutex mutex;
    // The thread sleeps on a semaphore, not a condition variable: glibc takes the mutex
    // back after a condition wait as if others wanted it, so every wake-up paid a second
    // system call to release it, and a timed wait read the clock once more. Posted once per
    // `woken`, outside the lock; a post costs no system call while the thread is awake.
    sem_t wake;
    std::condition_variable finished_cv;
    std::vector<ToneSpan> incoming;
    bool stop = false;
    bool woken = false;
    bool servicing = false;
    bool finished = false;
    std::optional<PcmWriter::Clock::time_point> planned;  // the thread's next wake; none: a tone's
    SoundStats stats;
    SoundHealth health;
    ModelClock clock;
    std::string report_path;
    PcmWriter writer;  // used by the sound thread only
  };
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::optional<std::chrono::steady_clock::time_point> stop_deadline_;
  bool stopped_ = false;
  bool left_behind_ = false;
};

}  // namespace veldo
