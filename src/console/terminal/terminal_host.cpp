#include "console/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace veldo::terminal {
namespace {

// The self-pipe of the signal handler; -1 while no host listens.
std::atomic<int> g_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signo) {
  const int saved = errno;
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

constexpr int kHandledSignals[] = {SIGWINCH, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction g_old_actions[std::size(kHandledSignals)];
struct sigaction g_old_pipe_action;

bool ends_program(int signo) { return signo == SIGTERM || signo == SIGHUP || signo == SIGINT || signo == SIGQUIT; }

// The one place where an interrupted call is tried again.
template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

constexpr std::size_t kStderrLimit = 16 * 1024;

timespec to_timespec(std::chrono::nanoseconds ns) {
  return timespec{static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

std::optional<std::chrono::nanoseconds> wait_timeout(Cycles from, Cycles to) {
  using namespace std::chrono_literals;
  constexpr auto kShortWait = 50ms;  // its slack, a thousandth, is below the default 50 us
  if (to == Cycles::max()) return std::nullopt;
  if (to <= from) return 0ns;
  const Cycles hour{kCyclesPerSecond * 3600};
  const Cycles wait = to - from > hour ? hour : to - from;
  auto ns = to_nanoseconds(wait) + 1ns;  // to_nanoseconds rounds down
  if (ns > kShortWait) ns -= ns / 500 + 1ms;
  return ns;
}

ssize_t SystemCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t SystemCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemCalls::poll(pollfd* fds, nfds_t count, const timespec* timeout) {
  return ::ppoll(fds, count, timeout, nullptr);
}
int SystemCalls::tcgetattr(int fd, termios* modes) { return ::tcgetattr(fd, modes); }
int SystemCalls::tcsetattr(int fd, int when, const termios* modes) { return ::tcsetattr(fd, when, modes); }
int SystemCalls::window_size(int fd, int* columns, int* rows) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return -1;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return 0;
}

SystemCalls& SystemCalls::real() {
  static SystemCalls calls;
  return calls;
}

TerminalOptions TerminalOptions::from_environment() {
  TerminalOptions o;
  o.features = terminal_features(read_terminal_environment(o.output_fd));
  return o;
}

TerminalHost::TerminalHost(ModelClock clock, ToneSink* sink)
    : TerminalHost(clock, sink, TerminalOptions::from_environment()) {}

TerminalHost::TerminalHost(ModelClock clock, ToneSink* sink, TerminalOptions options)
    : clock_(clock),
      sink_(sink),
      options_(std::move(options)),
      calls_(options_.calls != nullptr ? options_.calls : &SystemCalls::real()),
      features_(options_.features),
      renderer_(features_) {
  try {
    start();
  } catch (...) {
    restore();
    throw;
  }
}

TerminalHost::~TerminalHost() { restore(); }

void TerminalHost::start() {
  if (retry_eintr([&] { return calls_->tcgetattr(options_.input_fd, &saved_modes_); }) != 0) {
    throw HostFatal{2, "veldo: needs a terminal on standard input and output"};
  }
  modes_saved_ = true;
  if (options_.handle_signals) install_signal_handlers();

  raw_modes_ = saved_modes_;
  raw_modes_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_modes_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_modes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_modes_.c_cflag = (raw_modes_.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw_modes_.c_cc[VMIN] = 1;
  raw_modes_.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed before the start: those keys belong to the program.
  if (retry_eintr([&] { return calls_->tcsetattr(options_.input_fd, TCSANOW, &raw_modes_); }) != 0) {
    throw HostFatal{1, "veldo: cannot set the terminal's modes: " + errno_text(errno)};
  }
  entered_ = true;
  enter_modes();
  if (features_.keyboard_query) detect_keyboard_protocol();
  update_size();
  if (options_.capture_stderr) start_stderr_capture();
}

void TerminalHost::enter_modes() {
  std::string s;
  if (features_.alternate_screen) s += "\x1b[?1049h";
  s += "\x1b[?2004h";  // bracketed paste, so that a paste can be dropped whole
  s += "\x1b[?7l\x1b[?25l";
  write_all(s);
  renderer_.invalidate();
}

void TerminalHost::detect_keyboard_protocol() {
  // Every terminal answers CSI c; one that knows the kitty protocol answers CSI ? u first.
  write_all("\x1b[?u\x1b[c");
  detecting_ = true;
  const Cycles deadline = clock_.now() + from_nanoseconds(options_.detect_timeout);
  bool flags = false;
  bool attributes = false;
  while (!attributes) {
    const Cycles now = clock_.now();
    if (now >= deadline) break;
    poll_once(wait_timeout(now, deadline));
    for (const TerminalReply& r : decoder_.take_replies()) {
      if (r.kind == TerminalReply::Kind::KeyboardFlags && !attributes) flags = true;
      if (r.kind == TerminalReply::Kind::DeviceAttributes) attributes = true;
    }
  }
  detecting_ = false;
  if (flags && attributes) {
    // Disambiguate, event types, all keys as escapes, associated text: 1|2|8|16.
    write_all("\x1b[>27u");
    keyboard_pushed_ = true;
  }
}

void TerminalHost::update_size() {
  int columns = kColumns;
  int rows = kRows;
  if (calls_->window_size(options_.output_fd, &columns, &rows) == 0) renderer_.resize(columns, rows);
}

Cycles TerminalHost::now() { return clock_.now(); }

void TerminalHost::present(const Screen& screen) {
  poll_once(std::chrono::nanoseconds{0});
  out_.clear();
  renderer_.render(screen, clock_.now(), out_);
  write_all(out_);
}

std::vector<TimedPress> TerminalHost::take_presses() {
  poll_once(std::chrono::nanoseconds{0});
  std::vector<TimedPress> out;
  out.swap(pending_);
  return out;
}

std::vector<TimedPress> TerminalHost::wait_until(Cycles deadline) {
  for (;;) {
    if (!pending_.empty()) break;
    const Cycles now = clock_.now();
    if (now >= deadline) break;
    Cycles wake = deadline;
    if (const auto d = decoder_.deadline()) wake = std::min(wake, *d);
    if (const auto b = renderer_.next_blink_change(now)) wake = std::min(wake, *b);
    poll_once(wait_timeout(now, wake));
  }
  std::vector<TimedPress> out;
  out.swap(pending_);
  return out;
}

void TerminalHost::queue_tone(const ToneSpan& tone) {
  if (sink_ != nullptr) sink_->queue_tone(tone);
}

void TerminalHost::poll_once(std::optional<std::chrono::nanoseconds> timeout) {
  pollfd fds[3] = {};
  nfds_t n = 0;
  fds[n++] = {options_.input_fd, POLLIN, 0};
  const nfds_t signal_slot = signal_pipe_[0] >= 0 ? n : 99;
  if (signal_pipe_[0] >= 0) fds[n++] = {signal_pipe_[0], POLLIN, 0};
  const nfds_t stderr_slot = stderr_pipe_ >= 0 ? n : 99;
  if (stderr_pipe_ >= 0) fds[n++] = {stderr_pipe_, POLLIN, 0};
  const timespec ts = to_timespec(timeout.value_or(std::chrono::nanoseconds{0}));
  if (retry_eintr([&] { return calls_->poll(fds, n, timeout ? &ts : nullptr); }) < 0) {
    fail(1, "veldo: cannot wait for the terminal: " + errno_text(errno));
  }
  if (signal_slot < n && (fds[signal_slot].revents & POLLIN) != 0) handle_signals();
  if (stderr_slot < n && (fds[stderr_slot].revents & POLLIN) != 0) drain_stderr();
  if ((fds[0].revents & POLLNVAL) != 0) fail(1, "veldo: the terminal is not open");
  // A hang-up shows as POLLHUP or POLLERR; the read then says what happened.
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
  after_wake();
}

void TerminalHost::read_input() {
  char buffer[4096];
  const ssize_t n = retry_eintr([&] { return calls_->read(options_.input_fd, buffer, sizeof buffer); });
  if (n == 0) fail(1, "veldo: the terminal closed its input");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    fail(1, "veldo: cannot read from the terminal: " + errno_text(errno));
  }
  const Cycles at = clock_.now();
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), at);
  take_decoded(at);
}

void TerminalHost::take_decoded(Cycles at) {
  for (KeyPress& p : decoder_.take_presses()) pending_.push_back({at, std::move(p)});
}

void TerminalHost::after_wake() {
  const Cycles now = clock_.now();
  decoder_.advance(now);
  take_decoded(now);
  // Late replies (a slow answer to the start-up query) are no keys and are dropped.
  if (detecting_ || restored_) return;
  (void)decoder_.take_replies();
  if (renderer_.next_blink_change(now)) {
    // Blinking cells on screen: draw the current phase (the diff writes nothing if unchanged).
    out_.clear();
    renderer_.refresh(now, out_);
    write_all(out_);
  }
}

void TerminalHost::handle_signals() {
  unsigned char signals[64];
  const ssize_t n = retry_eintr([&] { return calls_->read(signal_pipe_[0], signals, sizeof signals); });
  for (ssize_t i = 0; i < n; ++i) {
    const int signo = signals[i];
    if (ends_program(signo)) fail(128 + signo, "");
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (signals[i] == SIGCONT) {
      // Someone stopped and continued us; the shell may have changed the modes meanwhile.
      retry_eintr([&] { return calls_->tcsetattr(options_.input_fd, TCSANOW, &raw_modes_); });
      enter_modes();
    }
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (signals[i] == SIGWINCH || signals[i] == SIGCONT) {
      update_size();
      out_.clear();
      renderer_.refresh(clock_.now(), out_);
      write_all(out_);
      break;
    }
  }
}

void TerminalHost::write_all(std::string_view data) {
  std::size_t done = 0;
  int stalls = 0;
  while (done < data.size()) {
    const ssize_t n =
        retry_eintr([&] { return calls_->write(options_.output_fd, data.data() + done, data.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      stalls = 0;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail(1, "veldo: cannot write to the terminal: " + errno_text(errno));
    }
    // A non-blocking descriptor that is full: wait until it takes more, but not forever.
    if (++stalls > 50) fail(1, "veldo: the terminal takes no more output");
    pollfd p{options_.output_fd, POLLOUT, 0};
    const timespec ts = to_timespec(std::chrono::milliseconds(100));
    retry_eintr([&] { return calls_->poll(&p, 1, &ts); });
  }
}

void TerminalHost::write_best_effort(std::string_view data) {
  std::size_t done = 0;
  for (int tries = 0; done < data.size() && tries < 20; ++tries) {
    const ssize_t n =
        retry_eintr([&] { return calls_->write(options_.output_fd, data.data() + done, data.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return;  // the terminal is gone; nothing left to give back
    }
  }
}

void TerminalHost::fail(int status, std::string message) {
  restore();
  throw HostFatal{status, std::move(message)};
}

void TerminalHost::restore() {
  if (restored_) return;
  restored_ = true;
  if (entered_) {
    std::string s;
    if (keyboard_pushed_) s += "\x1b[<u";
    s += "\x1b[?2004l\x1b[0m";
    if (features_.cursor_shape) s += "\x1b[0 q";
    s += "\x1b[?25h\x1b[?7h";
    // The Linux console has no second screen: leave it cleared.
    s += features_.alternate_screen ? "\x1b[?1049l" : "\x1b[H\x1b[2J";
    write_best_effort(s);
  }
  if (modes_saved_) {
    // TCSAFLUSH: key releases and replies still on their way are not the shell's input.
    retry_eintr([&] { return calls_->tcsetattr(options_.input_fd, TCSAFLUSH, &saved_modes_); });
  }
  stop_stderr_capture();
  remove_signal_handlers();
}

void TerminalHost::install_signal_handlers() {
  if (::pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw HostFatal{1, "veldo: cannot make a pipe: " + errno_text(errno)};
  }
  g_signal_fd.store(signal_pipe_[1]);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) sigaction(kHandledSignals[i], &sa, &g_old_actions[i]);
  // A write to a terminal that went away should fail, not end the program unrestored.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_old_pipe_action);
  signals_installed_ = true;
}

void TerminalHost::remove_signal_handlers() {
  if (signals_installed_) {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) sigaction(kHandledSignals[i], &g_old_actions[i], nullptr);
    sigaction(SIGPIPE, &g_old_pipe_action, nullptr);
    signals_installed_ = false;
  }
  g_signal_fd.store(-1);
  for (int& fd : signal_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TerminalHost::start_stderr_capture() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;  // stderr then stays as it is
  saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_stderr_ < 0 || ::dup2(p[1], STDERR_FILENO) < 0) {
    ::close(p[0]);
    ::close(p[1]);
    if (saved_stderr_ >= 0) ::close(saved_stderr_);
    saved_stderr_ = -1;
    return;
  }
  ::close(p[1]);
  // fd 2 is now the pipe's write end: non-blocking, so that a flood is cut off instead of
  // stopping its writer while the program thread draws.
  stderr_pipe_ = p[0];
}

void TerminalHost::drain_stderr() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return calls_->read(stderr_pipe_, buffer, sizeof buffer); });
    if (n <= 0) return;
    const std::size_t room = kStderrLimit - std::min(kStderrLimit, captured_.size());
    const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
    captured_.append(buffer, keep);
    dropped_ += static_cast<std::size_t>(n) - keep;
  }
}

void TerminalHost::stop_stderr_capture() {
  if (stderr_pipe_ < 0) return;
  ::dup2(saved_stderr_, STDERR_FILENO);
  ::close(saved_stderr_);
  saved_stderr_ = -1;
  drain_stderr();
  ::close(stderr_pipe_);
  stderr_pipe_ = -1;
  if (dropped_ > 0) captured_ += "\n(" + std::to_string(dropped_) + " more bytes of messages were dropped)\n";
  std::size_t done = 0;
  while (done < captured_.size()) {
    const ssize_t n = retry_eintr([&] { return ::write(STDERR_FILENO, captured_.data() + done, captured_.size() - done); });
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  captured_.clear();
}

}  // namespace veldo::terminal
