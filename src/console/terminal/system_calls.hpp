#pragma once
// Every system call the terminal host makes, behind one seam, so that tests can put in a
// short write, EINTR, EIO, a descriptor that cannot be had or a terminal that went away.
// The defaults are the real calls.
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <string_view>
#include <utility>

struct itimerspec;

namespace veldo::terminal {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  // ppoll without a signal mask: `timeout` null waits for ever.
  virtual int poll(pollfd* fds, nfds_t count, const timespec* timeout);
  virtual int tcgetattr(int fd, termios* modes);
  virtual int tcsetattr(int fd, int when, const termios* modes);
  virtual int tcflush(int fd, int queue);
  // The terminal's size in cells; -1 when it cannot be had.
  virtual int window_size(int fd, int* columns, int* rows);
  virtual int pipe2(int fds[2], int flags);
  // fcntl with an int argument: F_DUPFD_CLOEXEC, F_GETFL, F_SETFL.
  virtual int fcntl(int fd, int command, int argument);
  virtual int dup2(int from, int to);
  virtual int close(int fd);
  virtual int timerfd_create(int clock, int flags);
  virtual int timerfd_settime(int fd, int flags, const itimerspec* value);
  virtual int sigaction(int signo, const struct sigaction* action, struct sigaction* old);
  virtual int raise(int signo);
  // Whether the process is in the terminal's foreground process group; true where the
  // terminal is not the controlling one, which cannot tell.
  virtual bool in_foreground(int fd);
  // The calling thread's signal mask (pthread_sigmask).
  virtual int signal_mask(int how, const sigset_t* set, sigset_t* old);

  static SystemCalls& real();
};

// A descriptor that is closed, through the seam, when its owner goes, whichever way.
class UniqueFd {
 public:
  UniqueFd() = default;
  UniqueFd(SystemCalls& calls, int fd) : calls_(&calls), fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : calls_(o.calls_), fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      calls_ = o.calls_;
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) calls_->close(std::exchange(fd_, -1));
  }

 private:
  SystemCalls* calls_ = nullptr;
  int fd_ = -1;
};

// The one place where an interrupted call is tried again.
template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

// Moves `fd` to a descriptor of 3 or above, close-on-exec, and closes the old one: where
// the program started with 0, 1 or 2 closed, a pipe made now would take its place, and a
// later dup2 onto stderr, or a library writing to it, would then hit the pipe. Returns the
// new descriptor, or -1 (with `fd` closed) when none could be had.
int above_standard_streams(SystemCalls& calls, int fd);

// Writes what `fd` takes of `data` until `deadline`, never blocking for longer: a terminal
// that stopped reading, or a pipe nobody empties, costs at most the time left. Where `fd`
// blocks, it is switched to O_NONBLOCK for the write and back after it, with the signals
// that would end or stop the program held off meanwhile, so that the flag is never left
// on a file the shell shares. True when all of it was written.
bool write_within(SystemCalls& calls, int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// Opens /dev/null on each of descriptors 0 to 2 that is closed, before anything else opens
// a descriptor: a library (ALSA's among them) would otherwise get one of them, and whatever
// is written to that stream would reach the library's file or socket. For main, at start.
void fill_closed_standard_streams();

}  // namespace veldo::terminal
