#include "console/terminal/terminal_host.hpp"

#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace veldo::terminal {
namespace {

constexpr std::string_view kCtrlZ = "\x1a";

timespec to_timespec(std::chrono::nanoseconds ns) {
  return timespec{static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

timespec timer_expiry(const ModelClock& clock, Cycles at) {
  // to_nanoseconds rounds down, so one nanosecond more is the first that reads as `at`.
  const auto since_boot = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.epoch.time_since_epoch()) +
                          to_nanoseconds(at) + std::chrono::nanoseconds{1};
  return to_timespec(since_boot);
}

TerminalHost::TerminalHost(ModelClock clock, ToneSink* sink, TerminalOptions options)
    : clock_(clock),
      sink_(sink),
      options_(std::move(options)),
      calls_(options_.calls != nullptr ? options_.calls : &SystemCalls::real()),
      features_(options_.features),
      session_(*calls_,
               SessionOptions{options_.input_fd, options_.output_fd, options_.handle_signals, options_.capture_stderr}),
      renderer_(features_) {
  try {
    start();
  } catch (...) {
    restore();  // the members, the timer's descriptor among them, go by themselves
    throw;
  }
}

TerminalHost::~TerminalHost() { restore(); }

void TerminalHost::start() {
  timer_fd_ = UniqueFd(
      *calls_, above_standard_streams(*calls_, calls_->timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)));
  session_.push(features_.alternate_screen ? Mode{features_.enter_screen, features_.exit_screen}
                                           : modes::kClearedScreen);
  session_.push(modes::kBracketedPaste);
  session_.push(modes::kAutowrapOff);
  if (features_.hide_cursor) session_.push(modes::kCursorHidden);
  if (features_.cursor_shape) session_.push(modes::kUnderlineCursor);
  session_.push(modes::kColours);
  session_.push(modes::kSynchronizedOutput);
  // A frame cut short in the line-drawing set would leave the shell's text in it.
  if (!features_.utf8 && features_.lines.available()) session_.push({"", features_.lines.exit});
  detect();
  update_size();
}

void TerminalHost::detect() {
  // The Linux console, the one terminal that is asked nothing, cannot change its size either.
  if (!features_.keyboard_query) return;
  int columns = 0;
  int rows = 0;
  const bool too_small =
      calls_->window_size(options_.output_fd, &columns, &rows) == 0 && (columns < kColumns || rows < kRows);
  // Every terminal answers CSI c. One that knows the kitty protocol answers CSI ? u first;
  // one that takes xterm's window operations answers CSI 18 t with its size first; tmux
  // and xterm say their names to CSI > 0 q.
  session_.write(too_small ? "\x1b[?u\x1b[18t\x1b[>0q\x1b[c" : "\x1b[?u\x1b[>0q\x1b[c");
  detecting_ = true;
  const Cycles deadline = clock_.now() + from_nanoseconds(options_.detect_timeout);
  bool flags = false;
  bool attributes = false;
  std::optional<TerminalReply> size;
  std::string name;
  while (!attributes) {
    const Cycles now = clock_.now();
    if (now >= deadline) break;
    poll_once(to_nanoseconds(deadline - now) + std::chrono::nanoseconds{1});
    for (const TerminalReply& r : decoder_.take_replies()) {
      if (attributes) continue;
      if (r.kind == TerminalReply::Kind::KeyboardFlags) flags = true;
      if (r.kind == TerminalReply::Kind::WindowSize) size = r;
      if (r.kind == TerminalReply::Kind::Name) name = r.name;
      if (r.kind == TerminalReply::Kind::DeviceAttributes) attributes = true;
    }
  }
  detecting_ = false;
  // tmux reached where its TMUX is not (over ssh, under sudo) still names itself: it
  // repeats only an ASCII character.
  if (attributes && name.starts_with("tmux ") && features_.repeat_multibyte) {
    features_.repeat_multibyte = false;
    renderer_ = Renderer(features_);
  }
  if (flags && attributes) {
    session_.push(modes::kKeyboardFlags);
    keyboard_pushed_ = true;
  }
  if (too_small && size && attributes) {
    if (const std::optional<Mode> grow = modes::grow_to_fit(size->first, size->second, columns, rows)) {
      session_.push(*grow);
      asked_for_size_ = true;
    }
  }
}

void TerminalHost::update_size() {
  int columns = kColumns;
  int rows = kRows;
  if (calls_->window_size(options_.output_fd, &columns, &rows) == 0) renderer_.resize(columns, rows);
}

Cycles TerminalHost::now() { return read_clock(); }

void TerminalHost::present(const Screen& screen, bool blink_on) {
  take_session_events();
  out_.clear();
  renderer_.render(screen, blink_on, out_);
  session_.write(out_);
  presented_ = true;
  redraw_due_ = false;
}

std::vector<TimedPress> TerminalHost::take_presses() {
  const Cycles now = seen_fresh_ ? seen_ : read_clock();
  seen_fresh_ = false;
  if (now - last_check_ >= kInputCheckInterval || session_.signals_waiting()) {
    poll_once(std::chrono::nanoseconds{0});
  } else {
    decoder_.advance(now);
    take_decoded(now);
  }
  std::vector<TimedPress> out;
  out.swap(pending_);
  return out;
}

std::vector<TimedPress> TerminalHost::wait_until(Cycles deadline) {
  for (;;) {
    if (session_.signals_waiting()) session_.handle_signals();
    draw_due();
    const Cycles now = read_clock();
    if (!pending_.empty() || now >= deadline) break;
    Cycles wake = deadline;
    if (const auto d = decoder_.deadline()) wake = std::min(wake, *d);
    if (wake == Cycles::max()) {
      poll_once(std::nullopt);
    } else if (timer_fd_) {
      arm_timer(wake);
      poll_once(std::nullopt);
    } else {
      poll_once(to_nanoseconds(wake - now) + std::chrono::nanoseconds{1});
    }
  }
  std::vector<TimedPress> out;
  out.swap(pending_);
  return out;
}

void TerminalHost::queue_tone(const ToneSpan& tone) {
  if (sink_ != nullptr) sink_->queue_tone(tone);
}

void TerminalHost::take_session_events() {
  const SessionEvents e = session_.take_events();
  if (e.resized) update_size();
  if (e.redraw) renderer_.invalidate();
  if (e.resized || e.redraw) redraw_due_ = true;
}

void TerminalHost::draw_due() {
  take_session_events();
  // Before the first frame there is nothing to draw again.
  if (!presented_ || !redraw_due_) return;
  out_.clear();
  renderer_.refresh(out_);
  session_.write(out_);
  redraw_due_ = false;
}

void TerminalHost::arm_timer(Cycles at) {
  if (timer_at_ == at) return;
  itimerspec expiry{};
  expiry.it_value = timer_expiry(clock_, at);
  if (calls_->timerfd_settime(timer_fd_.get(), TFD_TIMER_ABSTIME, &expiry) != 0) {
    session_.fail(1, "veldo: cannot set a timer: " + errno_text(errno));
  }
  timer_at_ = at;
}

void TerminalHost::poll_once(std::optional<std::chrono::nanoseconds> timeout) {
  enum Slot { Input, Signals, Stderr, Timer };
  pollfd fds[4] = {{options_.input_fd, POLLIN, 0},
                   {session_.signal_fd(), POLLIN, 0},
                   {session_.stderr_fd(), POLLIN, 0},
                   {timer_at_ ? timer_fd_.get() : -1, POLLIN, 0}};  // poll passes over a negative fd
  const timespec ts = to_timespec(timeout.value_or(std::chrono::nanoseconds{0}));
  if (retry_eintr([&] { return calls_->poll(fds, 4, timeout ? &ts : nullptr); }) < 0) {
    session_.fail(1, "veldo: cannot wait for the terminal: " + errno_text(errno));
  }
  // The poll has seen everything that came until it returned, a long wait included.
  last_check_ = read_clock();
  if ((fds[Signals].revents & POLLIN) != 0) session_.handle_signals();
  if ((fds[Stderr].revents & POLLIN) != 0) session_.drain_stderr();
  // The timer is left unread: it is polled only while armed, and arming it again clears it.
  if ((fds[Timer].revents & POLLIN) != 0) timer_at_.reset();
  if ((fds[Input].revents & POLLNVAL) != 0) session_.fail(1, "veldo: the terminal is not open");
  // A hang-up shows as POLLHUP or POLLERR; the read then says what happened.
  if ((fds[Input].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
  const Cycles now = read_clock();
  decoder_.advance(now);
  take_decoded(now);
  // Late replies (a slow answer to the start-up queries) are no keys and are dropped.
  if (!detecting_) (void)decoder_.take_replies();
}

void TerminalHost::read_input() {
  char buffer[4096];
  const ssize_t n = retry_eintr([&] { return calls_->read(options_.input_fd, buffer, sizeof buffer); });
  if (n == 0) session_.fail(1, "veldo: the terminal closed its input");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    session_.fail(1, "veldo: cannot read from the terminal: " + errno_text(errno));
  }
  const Cycles at = read_clock();
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), at);
  take_decoded(at);
}

void TerminalHost::take_decoded(Cycles at) {
  bool suspend = false;
  for (KeyPress& p : decoder_.take_presses()) {
    // Ctrl+Z suspends, as in every full-screen program; the raw modes keep the terminal
    // from sending SIGTSTP itself, and the kitty protocol sends it as an escape anyway.
    if (p.kind == KeyPress::Kind::Text && p.text == kCtrlZ) {
      suspend = true;
      continue;
    }
    pending_.push_back({at, std::move(p)});
  }
  if (suspend) session_.suspend();
}

}  // namespace veldo::terminal
