/*
 * Turns asynchronous signals into bytes on a non-blocking pipe, which take() reads back as signal
 * numbers outside the handler. The handler and the object share only g_signal_fd: the constructor
 * sets it before it installs the handler, and close() clears it after the old actions are back but
 * before the descriptors go. The saved actions also tell whether SIGTSTP was ignored at start,
 * which settles whether stop_process() does anything.
 */
#include "console/terminal/signal_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/host_fatal.hpp"

namespace veldo::terminal {
namespace {

// The pipe's write end; -1 while no host listens.
std::atomic<int> g_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signo) {
  // write may change errno, and the interrupted code may be just about to read it.
  const int saved = errno;
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(signo);
    // A full pipe fails at once and the byte is lost; a blocking write could hang the program
    // inside its own handler.
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

struct sigaction action_of(void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  return sa;
}

}  // namespace

bool ends_program(int signo) { return signo == SIGTERM || signo == SIGHUP || signo == SIGINT || signo == SIGQUIT; }

SignalPipe::SignalPipe(SystemCalls& calls) : calls_(calls) {
  int p[2];
  if (calls_.pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw HostFatal{1, std::string("veldo: cannot make a pipe: ") + std::strerror(errno)};
  }
  read_end_ = above_standard_streams(calls_, p[0]);
  write_end_ = above_standard_streams(calls_, p[1]);
  if (read_end_ < 0 || write_end_ < 0) {
    const int e = errno;
    // A constructor that throws gets no destructor call, so an end that did open is closed here;
    // installed_ is still false, so no signal action is touched.
    close();
    throw HostFatal{1, std::string("veldo: cannot make a pipe: ") + std::strerror(e)};
  }
  g_signal_fd.store(write_end_);
  const struct sigaction caught = action_of(on_signal, SA_RESTART);
  for (std::size_t i = 0; i < std::size(kCaught); ++i) calls_.sigaction(kCaught[i], &caught, &old_actions_[i]);
  const struct sigaction ignore = action_of(SIG_IGN, 0);
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    if (kCaught[i] == SIGTSTP && old_actions_[i].sa_handler == SIG_IGN) {
      calls_.sigaction(SIGTSTP, &ignore, nullptr);
      can_stop_ = false;
    }
  }
  calls_.sigaction(SIGPIPE, &ignore, &old_pipe_action_);
  installed_ = true;
}

SignalPipe::~SignalPipe() { close(); }

std::vector<int> SignalPipe::take() {
  std::vector<int> out;
  if (read_end_ < 0) return out;
  unsigned char signals[64];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return calls_.read(read_end_, signals, sizeof signals); });
    if (n <= 0) break;
    out.insert(out.end(), signals, signals + n);
    // A short read has emptied the pipe: 70 waiting bytes come as 64, then 6, and no third read is
    // made.
    if (static_cast<std::size_t>(n) < sizeof signals) break;
  }
  return out;
}

void SignalPipe::stop_process() {
  if (!can_stop_) return;
  // With the default action back, our own SIGTSTP stops us; the handler comes back once a
  // SIGCONT has let us go on.
  const struct sigaction stop = action_of(SIG_DFL, 0);
  struct sigaction ours {};
  calls_.sigaction(SIGTSTP, &stop, &ours);
  calls_.raise(SIGTSTP);
  calls_.sigaction(SIGTSTP, &ours, nullptr);
}

void SignalPipe::close() {
  if (installed_) {
    for (std::size_t i = 0; i < std::size(kCaught); ++i) calls_.sigaction(kCaught[i], &old_actions_[i], nullptr);
    calls_.sigaction(SIGPIPE, &old_pipe_action_, nullptr);
    installed_ = false;
  }
  g_signal_fd.store(-1);
  for (int* fd : {&read_end_, &write_end_}) {
    if (*fd >= 0) calls_.close(*fd);
    *fd = -1;
  }
}

}  // namespace veldo::terminal
