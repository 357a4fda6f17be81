#include "console/terminal/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace veldo::terminal {

StderrCapture::StderrCapture(SystemCalls& calls) : calls_(calls) {
  int p[2];
  if (calls_.pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int read_end = above_standard_streams(calls_, p[0]);
  const int write_end = above_standard_streams(calls_, p[1]);
  // Where 2 was closed at start there is nothing to give back, and the capture still keeps
  // a library's messages off the screen: they go nowhere afterwards, as they would have.
  saved_ = calls_.fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (read_end < 0 || write_end < 0 || calls_.dup2(write_end, STDERR_FILENO) < 0) {
    for (int fd : {read_end, write_end, saved_}) {
      if (fd >= 0) calls_.close(fd);
    }
    saved_ = -1;
    return;
  }
  // Descriptor 2 is now the pipe's write end, non-blocking: a flood is cut off instead of
  // stopping its writer while the program thread draws.
  calls_.close(write_end);
  read_end_ = read_end;
}

void StderrCapture::drain() {
  if (read_end_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return calls_.read(read_end_, buffer, sizeof buffer); });
    if (n <= 0) return;
    const std::size_t room = kLimit - std::min(kLimit, held_.size());
    const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
    held_.append(buffer, keep);
    dropped_ += static_cast<std::size_t>(n) - keep;
  }
}

void StderrCapture::stop(std::chrono::steady_clock::time_point deadline) {
  if (read_end_ < 0) return;
  if (saved_ >= 0) {
    calls_.dup2(saved_, STDERR_FILENO);
    calls_.close(saved_);
  } else {
    calls_.close(STDERR_FILENO);  // closed as it was
  }
  saved_ = -1;
  drain();
  calls_.close(read_end_);
  read_end_ = -1;
  if (dropped_ > 0) held_ += "\n(" + std::to_string(dropped_) + " more bytes of messages were dropped)\n";
  write_within(calls_, STDERR_FILENO, held_, deadline);
  held_.clear();
}

}  // namespace veldo::terminal
