#pragma once
// What the built program played, as ALSA's file plugin wrote it: the samples, split into
// cues where exact silence lies between them, and when each sample reached the file.
//
// The program's stream runs only while there is sound to play, so the file holds the runs
// of sound back to back and says nothing of the time between them; the moments at which
// the file grew do. The plugin holds back one buffer of the device and writes the rest as
// the program writes, so a cue's first sample reaches the file a fixed time after it was
// played out, the same for every cue that starts a run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace veldo::testing {

std::vector<std::int16_t> read_samples(const std::filesystem::path& file);

// A stretch of sound: first and last sample that is not zero.
struct Cue {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t samples() const { return last - first + 1; }
};

// The sound of `x` in stretches separated by at least `min_gap` samples of exact zero.
std::vector<Cue> cues_in(const std::vector<std::int16_t>& x, std::size_t min_gap);

// Notes the size of `file` with the time at every write to it, woken by inotify.
class GrowthLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GrowthLog(std::filesystem::path file);
  ~GrowthLog();
  GrowthLog(const GrowthLog&) = delete;
  GrowthLog& operator=(const GrowthLog&) = delete;

  bool watching() const { return inotify_ >= 0; }
  // The first moment the file was seen holding at least `bytes` bytes.
  std::optional<Clock::time_point> reached(std::size_t bytes) const;

 private:
  void run();
  void note();

  std::filesystem::path file_;
  int inotify_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, std::uintmax_t>> log_;
  std::thread thread_;
};

}  // namespace veldo::testing
