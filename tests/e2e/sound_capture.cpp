#include "sound_capture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace veldo::testing {

std::vector<std::int16_t> read_samples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  return x;
}

std::vector<Cue> cues_in(const std::vector<std::int16_t>& x, std::size_t min_gap) {
  std::vector<Cue> cues;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0) continue;
    if (cues.empty() || i - cues.back().last > min_gap) {
      cues.push_back({i, i});
    } else {
      cues.back().last = i;
    }
  }
  return cues;
}

GrowthLog::GrowthLog(std::filesystem::path file) : file_(std::move(file)) {
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_ < 0) return;
  // The folder, since the file is made only when the program opens the device.
  if (inotify_add_watch(inotify_, file_.parent_path().c_str(), IN_MODIFY | IN_CREATE) < 0 ||
      pipe2(stop_, O_CLOEXEC) != 0) {
    close(inotify_);
    inotify_ = -1;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

GrowthLog::~GrowthLog() {
  if (thread_.joinable()) {
    [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
    thread_.join();
  }
  for (const int fd : {inotify_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void GrowthLog::run() {
  alignas(inotify_event) char events[4096];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) return;
    while (read(inotify_, events, sizeof events) > 0) {
    }
    note();
  }
}

void GrowthLog::note() {
  std::error_code e;
  const std::uintmax_t size = std::filesystem::file_size(file_, e);
  if (e) return;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (log_.empty() || size > log_.back().second) log_.emplace_back(now, size);
}

std::optional<GrowthLog::Clock::time_point> GrowthLog::reached(std::size_t bytes) const {
  std::lock_guard lock(mutex_);
  for (const auto& [at, size] : log_) {
    if (size >= bytes) return at;
  }
  return std::nullopt;
}

}  // namespace veldo::testing
