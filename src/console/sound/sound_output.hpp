#pragma once
// The sound host: plays the model's tone timeline through ALSA's "default" device (which
// reaches PipeWire or PulseAudio where they run) on a thread of its own, at model time plus
// a fixed latency. Without a library or a device it stays silent and every timing holds,
// because the timeline is model time.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/host.hpp"
#include "console/model_clock.hpp"
#include "console/sound/pcm_writer.hpp"
#include "console/sound/sound_options.hpp"

namespace veldo {

class SoundOutput final : public ToneSink {
 public:
  SoundOutput(ModelClock clock, SoundOptions options);
  // Stops the thread; tones still queued may be cut off. Then writes the report, if asked.
  ~SoundOutput() override;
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
  void run();
  // Whether a tone handed over now must wake the thread; under the lock.
  bool urgent(const ToneSpan& tone) const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ToneSpan> incoming_;
  bool stop_ = false;
  bool woken_ = false;
  bool servicing_ = false;
  std::optional<PcmWriter::Clock::time_point> planned_;  // the thread's next wake; none: a tone's
  SoundStats stats_;
  SoundHealth health_;
  ModelClock clock_;
  std::string report_path_;

  PcmWriter writer_;  // used by the sound thread only
  std::thread thread_;
};

}  // namespace veldo
