#include "console/terminal/terminal_session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "console/screen.hpp"
#include "console/terminal/last_chance.hpp"

namespace veldo::terminal {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// How long the way out may wait for a terminal that takes nothing, for the modes' undo and
// the messages held meanwhile together: with main's own lines after it, an ending signal
// still ends the program within a quarter of a second, with what could not be written
// left unwritten.
constexpr std::chrono::milliseconds kGiveBackBudget{150};

}  // namespace

namespace modes {
Mode window_size(int rows, int columns, int old_rows, int old_columns) {
  auto sequence = [](int r, int c) { return "\x1b[8;" + std::to_string(r) + ";" + std::to_string(c) + "t"; };
  return {sequence(rows, columns), sequence(old_rows, old_columns)};
}

std::optional<Mode> grow_to_fit(int answered_first, int answered_second, int columns, int rows) {
  const bool agrees =
      (answered_first == rows && answered_second == columns) || (answered_first == columns && answered_second == rows);
  if (!agrees || columns <= 0 || rows <= 0 || (columns >= kColumns && rows >= kRows)) return std::nullopt;
  // Most terminals open at 80 x 24: one more row. One that cannot grow ignores it, and the
  // notice says what to do.
  return window_size(std::max(rows, kRows), std::max(columns, kColumns), rows, columns);
}
}  // namespace modes

TerminalSession::TerminalSession(SystemCalls& calls, SessionOptions options) : calls_(calls), options_(options) {
  try {
    if (retry_eintr([&] { return calls_.tcgetattr(options_.input_fd, &saved_modes_); }) != 0) {
      throw HostFatal{2, "veldo: needs a terminal on standard input and output"};
    }
    modes_saved_ = true;
    // The signals first: a SIGTERM from here on finds the terminal restorable.
    if (options_.handle_signals) signals_.emplace(calls_);
    raw_modes_ = saved_modes_;
    raw_modes_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_modes_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw_modes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_modes_.c_cflag = (raw_modes_.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw_modes_.c_cc[VMIN] = 1;
    raw_modes_.c_cc[VTIME] = 0;
    enter_raw_mode();
    if (options_.capture_stderr) stderr_.emplace(calls_);
    record_for_crash();
  } catch (...) {
    restore();
    throw;
  }
}

void TerminalSession::enter_raw_mode() {
  // TCSANOW keeps what was typed before the start: those keys belong to the program.
  if (retry_eintr([&] { return calls_.tcsetattr(options_.input_fd, TCSANOW, &raw_modes_); }) != 0) {
    fail(1, "veldo: cannot set the terminal's modes: " + errno_text(errno));
  }
  // Non-blocking, so that a terminal that stops reading never holds up the signals. The
  // flag belongs to the open file, which the shell shares: it is given back with the modes.
  const int flags = calls_.fcntl(options_.output_fd, F_GETFL, 0);
  if (flags >= 0 && calls_.fcntl(options_.output_fd, F_SETFL, flags | O_NONBLOCK) == 0) saved_flags_ = flags;
}

void TerminalSession::push(const Mode& mode) {
  modes_.push_back(mode);
  record_for_crash();
  write(mode.set);
}

void TerminalSession::record_for_crash() {
  if (!options_.handle_signals) return;
  std::string undo;
  for (auto m = modes_.rbegin(); m != modes_.rend(); ++m) undo += m->undo;
  LastChance state;
  state.output_fd = options_.output_fd;
  state.undo = undo;
  state.output_flags = saved_flags_.value_or(-1);
  state.input_fd = modes_saved_ ? options_.input_fd : -1;
  state.modes = saved_modes_;
  state.saved_stderr = stderr_ ? stderr_->saved_fd() : -1;
  record_last_chance(state);
}

int TerminalSession::write_what_fits(std::string_view data, std::size_t& done) {
  while (done < data.size()) {
    const ssize_t n =
        retry_eintr([&] { return calls_.write(options_.output_fd, data.data() + done, data.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    } else {
      return 0;
    }
  }
  return 0;
}

void TerminalSession::write(std::string_view data) {
  std::size_t done = 0;
  while (true) {
    if (const int error = write_what_fits(data, done)) {
      fail(1, "veldo: cannot write to the terminal: " + errno_text(error));
    }
    if (done == data.size()) return;
    wait_for_room();
  }
}

void TerminalSession::wait_for_room() {
  pollfd fds[2] = {{options_.output_fd, POLLOUT, 0}, {signal_fd(), POLLIN, 0}};
  const nfds_t count = signal_fd() >= 0 ? 2 : 1;
  if (retry_eintr([&] { return calls_.poll(fds, count, nullptr); }) < 0) {
    fail(1, "veldo: cannot wait for the terminal: " + errno_text(errno));
  }
  if ((fds[0].revents & POLLNVAL) != 0) fail(1, "veldo: the terminal is not open");
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    // The rest waits until the frame is out; an ending signal cannot.
    for (const int signo : signals_->take()) {
      if (ends_program(signo)) fail(128 + signo, "");
      deferred_.push_back(signo);
    }
  }
}

void TerminalSession::drain_stderr() {
  if (stderr_) stderr_->drain();
}

void TerminalSession::handle_signals() {
  std::vector<int> signals;
  signals.swap(deferred_);
  if (signals_) {
    const std::vector<int> more = signals_->take();
    signals.insert(signals.end(), more.begin(), more.end());
  }
  for (const int signo : signals) {
    if (ends_program(signo)) fail(128 + signo, "");
  }
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const int signo = signals[i];
    if (signo == SIGTSTP) {
      // A stop that a continue already followed is over: the SIGCONT sets the modes again.
      bool continued = false;
      for (std::size_t j = i + 1; j < signals.size(); ++j) continued = continued || signals[j] == SIGCONT;
      if (!continued) suspend();
    } else if (signo == SIGCONT) {
      if (continues_expected_ > 0) {
        --continues_expected_;
      } else if (state_ == State::Active) {
        // Stopped by someone else (SIGSTOP cannot be caught): the shell has had the
        // terminal meanwhile and may have changed anything.
        unwind();
        replay();
      }
    } else if (signo == SIGWINCH) {
      events_.resized = true;
    }
  }
}

void TerminalSession::suspend() {
  if (state_ != State::Active || !signals_ || !signals_->can_stop()) return;
  unwind();
  signals_->stop_process();
  ++continues_expected_;
  // Continued while the shell has the terminal (`bg`, or the SIGCONT that a shell's `kill`
  // sends after its SIGTERM): the terminal stays the shell's. An ending signal ends the
  // program at once, with nothing left to give back; otherwise it stops again until `fg`.
  while (!calls_.in_foreground(options_.input_fd)) {
    bool continued = false;
    for (const int signo : signals_->take()) {
      if (ends_program(signo)) fail(128 + signo, "");
      continued = continued || signo == SIGCONT;
      deferred_.push_back(signo);
    }
    if (continued) {
      signals_->stop_process();
      ++continues_expected_;
    } else {
      // A stop that did not stop (an orphaned process group's) waits instead of spinning.
      pollfd fd{signal_fd(), POLLIN, 0};
      const timespec a_while{0, 100'000'000};
      calls_.poll(&fd, 1, &a_while);
    }
  }
  replay();
}

SessionEvents TerminalSession::take_events() { return std::exchange(events_, SessionEvents{}); }

void TerminalSession::unwind() {
  std::string undo;
  for (auto m = modes_.rbegin(); m != modes_.rend(); ++m) undo += m->undo;
  give_back_by_ = std::chrono::steady_clock::now() + kGiveBackBudget;
  write_within(calls_, options_.output_fd, undo, *give_back_by_);
  if (saved_flags_) calls_.fcntl(options_.output_fd, F_SETFL, *saved_flags_);
  if (modes_saved_) {
    // Key releases and replies still on their way are not the shell's input. (TCSAFLUSH
    // would also wait for the output to drain, for ever where the terminal stopped reading.)
    calls_.tcflush(options_.input_fd, TCIFLUSH);
    retry_eintr([&] { return calls_.tcsetattr(options_.input_fd, TCSANOW, &saved_modes_); });
  }
  if (options_.handle_signals) clear_last_chance();
  state_ = State::Suspended;
}

void TerminalSession::replay() {
  state_ = State::Active;
  enter_raw_mode();
  record_for_crash();
  std::string set;
  for (const Mode& m : modes_) set += m.set;
  write(set);
  events_.resized = true;
  events_.redraw = true;
}

void TerminalSession::restore() {
  if (state_ == State::Restored) return;
  if (state_ == State::Active) unwind();
  state_ = State::Restored;
  modes_.clear();
  // The default actions come back before anything is printed, so that an ending signal
  // while stderr is written to a stalled terminal ends the program as it would anyway.
  if (signals_) signals_->close();
  // What was held back shares the undo's time.
  if (stderr_) stderr_->stop(give_back_by_.value_or(std::chrono::steady_clock::now() + kGiveBackBudget));
}

void TerminalSession::fail(int status, std::string message) {
  restore();
  throw HostFatal{status, std::move(message)};
}

}  // namespace veldo::terminal
