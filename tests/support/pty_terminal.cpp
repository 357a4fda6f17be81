/*
 * Plays the terminal on the master side of a pty: a background thread reads what the program
 * writes, keeps it in a transcript, answers chosen queries itself, feeds the chunk to the emulator
 * and sends the emulator's answers back. One mutex covers the transcript, the emulator and writes
 * to the master, so a test can type, resize or inspect between chunks. Two atomic flags steer the
 * thread without that lock, and it is joined before the master closes.
 */
#include "support/pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace veldo::test {

PtyTerminal::PtyTerminal(int columns, int rows, Answers answers) : answers_(answers), vt_(columns, rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  // A child that inherited the master would keep the terminal open after hang_up().
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Started last, once the master is open and the members that pump() reads are initialised.
  thread_ = std::thread([this] { pump(); });
}

PtyTerminal::~PtyTerminal() {
  hang_up();
  close_slave();
}

void PtyTerminal::hang_up() {
  stop_ = true;
  // Joined before the lock is taken, because pump() locks the same mutex for each chunk and could
  // never finish while this thread held it.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (master_ >= 0) ::close(master_);
  // The -1 makes a second call harmless, such as the destructor's after a test has hung up itself.
  master_ = -1;
}

void PtyTerminal::close_slave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

void PtyTerminal::type(std::string_view bytes) {
  std::lock_guard lock(mutex_);  // keeps typed keys and the emulator's answers apart
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // After hang_up() the descriptor is -1, so the write fails and the remaining bytes are dropped
    // without an error.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void PtyTerminal::resize(int columns, int rows) {
  std::lock_guard lock(mutex_);
  // The emulator changes size first and under the same lock, so whatever the program redraws on
  // SIGWINCH is fed to an emulator of the new size.
  vt_.resize(columns, rows);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

int PtyTerminal::unread() const {
  int n = 0;
  return ioctl(master_, FIONREAD, &n) == 0 ? n : -1;
}

std::string PtyTerminal::written() {
  std::lock_guard lock(mutex_);
  return written_;
}

std::string PtyTerminal::row_text(int row) {
  return with_screen([&](const VtermScreen& vt) { return vt.row_text(row); });
}

// `done` runs with the mutex held, so it must not call written(), row_text() or anything else that
// locks it again. It is tested before the clock, so even a zero timeout gets one look.
bool PtyTerminal::wait_for(const std::function<bool(const VtermScreen&)>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (with_screen([&](const VtermScreen& vt) { return done(vt); })) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Searches the transcript from its start, so text written before this call counts too.
bool PtyTerminal::wait_for_written(std::string_view text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (written().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PtyTerminal::pump() {
  char buffer[8192];
  while (!stop_) {
    if (!reading_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    // The 20 ms limit bounds how long a quiet terminal takes to notice stop_.
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      // EIO: nobody holds the slave side open now; wait for the test to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::lock_guard lock(mutex_);
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    written_.append(chunk);
    // Sent before the chunk reaches the emulator, so this reply comes ahead of the emulator's
    // answers to queries in the same chunk.
    if (answers_ == Answers::Kitty && chunk.find("\x1b[?u") != std::string_view::npos) {
      [[maybe_unused]] const ssize_t w = ::write(master_, "\x1b[?0u", 5);
    }
    if (answers_ == Answers::WindowOps || answers_ == Answers::TmuxWindowOps) window_ops(chunk);
    vt_.feed(chunk);
    const std::string answers = vt_.take_answers();
    if (answers_ != Answers::Silent && !answers.empty()) {
      [[maybe_unused]] const ssize_t w = ::write(master_, answers.data(), answers.size());
    }
  }
}

// Called from pump() with the mutex already held, so it must not lock it.
void PtyTerminal::window_ops(std::string_view chunk) {
  // As xterm does by default: CSI 18 t reports the text area, CSI 8 ; rows ; columns t
  // sets it (the kernel then sends SIGWINCH to the pty's foreground group).
  const bool tmux = answers_ == Answers::TmuxWindowOps;
  if (tmux && chunk.find("\x1b[>0q") != std::string_view::npos) {
    static constexpr char kName[] = "\x1bP>|tmux 3.3a\x1b\\";
    [[maybe_unused]] const ssize_t w = ::write(master_, kName, sizeof kName - 1);
  }
  if (chunk.find("\x1b[18t") != std::string_view::npos) {
    // For 80 columns and 25 rows the reply is CSI 8 ; 25 ; 80 t, or CSI 8 ; 80 ; 25 t when posing
    // as tmux.
    const int first = tmux ? vt_.columns() : vt_.rows();
    const int second = tmux ? vt_.rows() : vt_.columns();
    const std::string reply = "\x1b[8;" + std::to_string(first) + ";" + std::to_string(second) + "t";
    [[maybe_unused]] const ssize_t w = ::write(master_, reply.data(), reply.size());
  }
  if (tmux) return;
  for (std::size_t at = chunk.find("\x1b[8;"); at != std::string_view::npos; at = chunk.find("\x1b[8;", at + 1)) {
    int rows = 0;
    int columns = 0;
    char end = 0;
    // Skips the four bytes of the prefix and copies the rest, since sscanf needs a terminating NUL
    // that the chunk lacks. "30;100t" gives 30 rows and 100 columns; a sequence that does not end
    // in 't' there is passed over.
    const std::string sequence(chunk.substr(at + 4, 16));
    if (std::sscanf(sequence.c_str(), "%d;%d%c", &rows, &columns, &end) != 3 || end != 't') continue;
    vt_.resize(columns, rows);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
}

// Compares the four flag words and the control characters; line speeds do not count.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace veldo::test
