#pragma once
// A pseudo-terminal whose far end is a terminal emulator: a thread feeds everything written
// to the terminal into libvterm and writes the emulator's answers back, as a real terminal
// would. It can also pretend to speak the kitty keyboard protocol, take xterm's window
// operations (report the size, resize) or answer them as tmux does, or stay silent.
#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/vterm_screen.hpp"

namespace veldo::test {

// WindowOps answers and obeys xterm's window operations; TmuxWindowOps answers CSI 18 t
// columns first, as tmux 3.3a does, ignores a request to resize, as tmux does, and names
// itself to CSI > 0 q as tmux 3.3a.
enum class Answers { Plain, Kitty, WindowOps, TmuxWindowOps, Silent };

class PtyTerminal {
 public:
  PtyTerminal(int columns, int rows, Answers answers);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  int slave() const { return slave_; }
  int master() const { return master_; }
  // Closes this side's handle on the slave, once a child process holds its own.
  void close_slave();
  // Closes the master, as a terminal window does when it is closed: the kernel hangs up
  // the slave side. The emulator keeps showing what it last had.
  void hang_up();

  // A terminal that stops reading what the program writes (a stalled window), and starts
  // again; meanwhile the pty's buffer fills and the program's writes find no room.
  void stop_reading() { reading_ = false; }
  void start_reading() { reading_ = true; }
  // What the program has written that the terminal has not read yet.
  int unread() const;

  // Keys as the terminal sends them.
  void type(std::string_view bytes);
  // Changes the size of the pty and of the emulator (the kernel sends SIGWINCH to the
  // pty's foreground process group, if it has one).
  void resize(int columns, int rows);

  // Runs `f` on the emulator while the pump is held off.
  template <class F>
  auto with_screen(F f) {
    std::lock_guard lock(mutex_);
    return f(vt_);
  }
  // Everything the program has written so far.
  std::string written();
  // Polls `done` until it holds or `timeout` passes; true when it held.
  bool wait_for(const std::function<bool(const VtermScreen&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool wait_for_written(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The row's text, from the emulator.
  std::string row_text(int row);

 private:
  void pump();
  void window_ops(std::string_view chunk);

  int master_ = -1;
  int slave_ = -1;
  Answers answers_;
  std::mutex mutex_;
  VtermScreen vt_;
  std::string written_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};
  std::thread thread_;
};

bool same_modes(const termios& a, const termios& b);

}  // namespace veldo::test
