#pragma once
// The sound host: plays the model's tone timeline through ALSA's "default" device (which
// reaches PipeWire or PulseAudio where they run) on a thread of its own, at model time plus
// a fixed latency. Without a library or a device it stays silent and every timing holds,
// because the timeline is model time.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/host.hpp"
#include "console/sound/pcm_api.hpp"
#include "console/sound/pcm_writer.hpp"

namespace veldo {

class SoundOutput final : public ToneSink {
 public:
  explicit SoundOutput(ModelClock clock);
  // An explicit seam and device, for tests and benchmarks. A null `api` means no library.
  SoundOutput(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device);
  // Stops the thread; tones still queued may be cut off. Then writes the report, if asked.
  ~SoundOutput() override;
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Called from the program thread, in timeline order.
  void queue_tone(const ToneSpan& tone) override;

  // Empty when sound worked; otherwise one line, to print once the terminal is restored.
  std::string status_line() const;
  SoundStats stats() const;

 private:
  void run();
  std::string report() const;  // once the thread has stopped

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ToneSpan> incoming_;
  bool stop_ = false;
  SoundStats stats_;
  std::string status_;
  ModelClock clock_;
  std::string device_;
  std::string report_path_;  // from VELDO_SOUND_REPORT; "" writes no report

  PcmWriter writer_;  // used by the sound thread only
  std::thread thread_;
};

}  // namespace veldo
