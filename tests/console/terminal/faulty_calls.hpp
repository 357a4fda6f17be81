#pragma once
// The real system calls, with faults put in on the terminal's descriptor, and a stop that
// the test watches instead of the process stopping.
#include <atomic>
#include <csignal>
#include <functional>
#include <optional>

#include "console/terminal/system_calls.hpp"

namespace veldo::terminal {

class FaultyCalls : public SystemCalls {
 public:
  int tty = -1;
  std::size_t max_write = 0;  // 0: no limit
  int eintr_every = 0;        // every n-th read, write and poll is interrupted first
  int write_errno = 0;
  int failing_writes = -1;        // with write_errno: this many writes fail, then they work; -1 all
  std::optional<int> read_errno;  // 0 reads as end of input
  std::atomic<int> polls{0};
  // Runs in place of the stop that SIGTSTP's own action would make; the process then goes
  // on as after a SIGCONT, which is sent to it.
  std::function<void()> on_stop;
  int stops = 0;

  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (fd == tty && interrupted()) return -1;
    if (fd == tty && read_errno) {
      errno = *read_errno;
      return *read_errno == 0 ? 0 : -1;
    }
    return SystemCalls::read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (fd == tty && interrupted()) return -1;
    if (fd == tty && write_errno != 0 && failing_writes != 0) {
      if (failing_writes > 0) --failing_writes;
      errno = write_errno;
      return -1;
    }
    if (fd == tty && max_write != 0) size = std::min(size, max_write);
    return SystemCalls::write(fd, data, size);
  }
  int poll(pollfd* fds, nfds_t count, const timespec* timeout) override {
    ++polls;
    if (interrupted()) return -1;
    return SystemCalls::poll(fds, count, timeout);
  }
  int raise(int signo) override {
    if (signo != SIGTSTP) return SystemCalls::raise(signo);
    ++stops;
    if (on_stop) on_stop();
    return SystemCalls::raise(SIGCONT);
  }

 private:
  bool interrupted() {
    if (eintr_every == 0 || ++calls_ % eintr_every != 0) return false;
    errno = EINTR;
    return true;
  }
  int calls_ = 0;
};

}  // namespace veldo::terminal
