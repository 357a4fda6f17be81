/*
 * Passes the SystemCalls methods on to the system, with a little interpretation where the raw
 * result needs it, and builds descriptor helpers on top. above_standard_streams and write_within
 * go through the SystemCalls they are given, so a substitute sees their calls as well.
 * fill_closed_standard_streams takes no such object and calls the system directly.
 */
#include "console/terminal/system_calls.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace veldo::terminal {

ssize_t SystemCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t SystemCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemCalls::poll(pollfd* fds, nfds_t count, const timespec* timeout) {
  return ::ppoll(fds, count, timeout, nullptr);
}
int SystemCalls::tcgetattr(int fd, termios* modes) { return ::tcgetattr(fd, modes); }
int SystemCalls::tcsetattr(int fd, int when, const termios* modes) { return ::tcsetattr(fd, when, modes); }
int SystemCalls::tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
int SystemCalls::window_size(int fd, int* columns, int* rows) {
  winsize ws{};
  // A size of 0 reported with success counts as unknown too, and on -1 the caller's values stay as
  // they were.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return -1;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return 0;
}
int SystemCalls::pipe2(int fds[2], int flags) { return ::pipe2(fds, flags); }
int SystemCalls::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int SystemCalls::dup2(int from, int to) { return ::dup2(from, to); }
int SystemCalls::close(int fd) { return ::close(fd); }
int SystemCalls::timerfd_create(int clock, int flags) { return ::timerfd_create(clock, flags); }
int SystemCalls::timerfd_settime(int fd, int flags, const itimerspec* value) {
  return ::timerfd_settime(fd, flags, value, nullptr);
}
int SystemCalls::sigaction(int signo, const struct sigaction* action, struct sigaction* old) {
  return ::sigaction(signo, action, old);
}
int SystemCalls::raise(int signo) { return ::raise(signo); }
bool SystemCalls::in_foreground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}
int SystemCalls::signal_mask(int how, const sigset_t* set, sigset_t* old) { return ::pthread_sigmask(how, set, old); }

SystemCalls& SystemCalls::real() {
  static SystemCalls calls;
  return calls;
}

int above_standard_streams(SystemCalls& calls, int fd) {
  // A negative descriptor passes straight through, so the result of a failed call can be handed in
  // unchecked. With fd 1, the copy gets the lowest free number from 3 up.
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = calls.fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  calls.close(fd);
  return moved;
}

bool write_within(SystemCalls& calls, int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  if (data.empty()) return true;
  const int flags = calls.fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const bool switched = (flags & O_NONBLOCK) == 0;
  sigset_t held;
  sigset_t old;
  if (switched) {
    sigemptyset(&held);
    // Held off before the flag changes: O_NONBLOCK belongs to the open file description, which
    // other processes may share, and a signal that ended or stopped us midway would leave it set
    // for them.
    for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTOU}) sigaddset(&held, signo);
    calls.signal_mask(SIG_BLOCK, &held, &old);
    if (calls.fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      calls.signal_mask(SIG_SETMASK, &old, nullptr);
      return false;
    }
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = retry_eintr([&] { return calls.write(fd, data.data() + done, data.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Looked at only after a write that took nothing, so even a deadline already past gets out
    // what fits at once.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd p{fd, POLLOUT, 0};
    // A timeout returns 0 and is no error: the loop tries one more write, then the deadline check
    // ends it.
    if (retry_eintr([&] { return calls.poll(&p, 1, &ts); }) < 0) break;
  }
  if (switched) {
    calls.fcntl(fd, F_SETFL, flags);
    // A signal that came meanwhile is delivered now, with the flag given back.
    calls.signal_mask(SIG_SETMASK, &old, nullptr);
  }
  return done == data.size();
}

void fill_closed_standard_streams() {
  // Going upwards matters: with 0 and 2 closed, 0 is filled first, 1 is skipped as open, and 2 is
  // by then the lowest free number.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace veldo::terminal
