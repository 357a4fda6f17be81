/*
 * Vets the report's path, turns the sound writer's counters into text and puts that text on disk.
 * Formatting reads the writer without a lock, so the sound thread must have been joined first. A
 * refused path comes back empty, which the caller takes as no report wanted.
 */
#include "console/sound/sound_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veldo {

std::string sound_report_path(const char* value) {
  constexpr std::size_t kMaxLength = 4096;
  if (value == nullptr || *value == '\0') return "";
  const std::string path(value);
  const auto plain = [](char c) {
    // strchr also finds the terminating zero, hence the separate test for it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("._/-", c) != nullptr);
  };
  if (path.size() > kMaxLength || !std::all_of(path.begin(), path.end(), plain)) return "";
  if (path.back() == '/') return "";
  // Looks at each part between slashes, so "a/../b" is refused while "a..b" passes. The last part
  // ends at size(), and `from` then steps past it: for "a/b" it goes 0, 2, 4 and the loop ends.
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t to = std::min(path.find('/', from), path.size());
    if (path.compare(from, to - from, "..") == 0) return "";
    from = to + 1;
  }
  return path;
}

std::string format_sound_report(const PcmWriter& writer, const ModelClock& clock) {
  // Whole microseconds, the rest cut off: 1999 ns prints as 1.
  const auto us = [](std::chrono::nanoseconds d) { return std::to_string(d.count() / 1000); };
  const ToneLatencies& l = writer.latencies();
  const SoundStats& s = writer.stats();
  std::string r;
  const auto line = [&r](const char* key, const std::string& value) {
    r += key;
    r += ' ';
    r += value;
    r += '\n';
  };
  line("device", writer.device_name());
  line("model_epoch_monotonic_ns",
       std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(clock.epoch.time_since_epoch()).count()));
  line("configured_latency_us", us(PcmWriter::kLatency));
  line("period_frames", std::to_string(writer.period_frames()));
  line("buffer_frames", std::to_string(writer.buffer_frames()));
  line("lead_frames", std::to_string(writer.lead_frames()));
  line("low_water_frames", std::to_string(writer.low_water_frames()));
  line("tones_timed", std::to_string(l.count()));
  line("tones_cut", std::to_string(l.cut()));
  line("latency_min_us", us(l.min()));
  line("latency_mean_us", us(l.mean()));
  line("latency_p50_us", us(l.quantile(0.5)));
  line("latency_p99_us", us(l.quantile(0.99)));
  line("latency_max_us", us(l.max()));
  line("frames_written", std::to_string(s.frames_written));
  line("write_calls", std::to_string(s.write_calls));
  line("wakes", std::to_string(s.wakes));
  line("recoveries", std::to_string(s.recoveries));
  line("failures", std::to_string(s.failures));
  line("runs_unplaced", std::to_string(writer.unplaced_runs()));
  return r;
}

bool write_sound_report(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // A write may take only part of the text, so the next one goes on from `done`; an interrupted
  // call is simply repeated.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs after a short write too.
  return ::close(fd) == 0 && done == text.size();
}

}  // namespace veldo
