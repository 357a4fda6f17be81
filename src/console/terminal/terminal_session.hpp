#pragma once
// The terminal as the program holds it: raw termios, non-blocking output, and a stack of
// modes, each written with its undo recorded beside it, so that every way out (the end,
// a signal, a failed write) and every stop gives back exactly what was set, and a continue
// sets it all again. It also owns the signal pipe and the stderr capture.
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host_fatal.hpp"
#include "console/terminal/signal_pipe.hpp"
#include "console/terminal/stderr_capture.hpp"
#include "console/terminal/system_calls.hpp"

namespace veldo::terminal {

// A terminal mode: what sets it, and what gives back what was there before.
struct Mode {
  std::string set;
  std::string undo;
  bool operator==(const Mode&) const = default;
};

// The sequences of the modes the host sets; where a mode has no sequence to set, the undo
// still cleans up after something drawn inside it.
namespace modes {
inline const Mode kAlternateScreen{"\x1b[?1049h", "\x1b[?1049l"};
// The Linux console has no second screen: it is left cleared.
inline const Mode kClearedScreen{"", "\x1b[H\x1b[2J"};
inline const Mode kBracketedPaste{"\x1b[?2004h", "\x1b[?2004l"};  // a paste is dropped whole
inline const Mode kAutowrapOff{"\x1b[?7l", "\x1b[?7h"};           // the last cell never scrolls
inline const Mode kCursorHidden{"\x1b[?25l", "\x1b[?25h"};
inline const Mode kUnderlineCursor{"\x1b[3 q", "\x1b[0 q"};  // blinking underline, as on the PC
inline const Mode kColours{"", "\x1b[0m"};
// A frame cut short between its brackets would leave the terminal holding its updates.
inline const Mode kSynchronizedOutput{"", "\x1b[?2026l"};
// Disambiguate, event types, all keys as escapes, associated text: 1|2|8|16.
inline const Mode kKeyboardFlags{"\x1b[>27u", "\x1b[<u"};
// xterm's window operation: the text area to `rows` x `columns`.
Mode window_size(int rows, int columns, int old_rows, int old_columns);
// A window of `columns` x `rows` (the kernel's count) asked to grow to 80 x 25, its size
// given back at the end, where the terminal's answer to CSI 18 t agrees with that count.
// xterm answers rows first; tmux 3.3a answers columns first, and so nothing but the kernel
// says which is which. nullopt where the answer is some other size, or no size at all.
std::optional<Mode> grow_to_fit(int answered_first, int answered_second, int columns, int rows);
}  // namespace modes

struct SessionOptions {
  int input_fd = 0;
  int output_fd = 1;
  bool handle_signals = true;  // SIGWINCH, SIGTSTP, SIGCONT and the ones that end the program
  bool capture_stderr = true;  // hold descriptor 2 in a buffer while the full screen is up
};

// What the signals handled since the last look ask of the one who draws.
struct SessionEvents {
  bool resized = false;  // the size may have changed
  bool redraw = false;   // the terminal may show anything: draw all of it again
};

class TerminalSession {
 public:
  // Throws HostFatal: status 2 where the input is no terminal, 1 where it cannot be set up.
  TerminalSession(SystemCalls& calls, SessionOptions options);
  ~TerminalSession() { restore(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Writes `mode.set` now; `mode.undo` is written on every way out and every stop, before
  // the undo of every mode pushed earlier.
  void push(const Mode& mode);
  const std::vector<Mode>& modes() const { return modes_; }

  // Writes all of `data`. While the terminal takes nothing it waits, for as long as that
  // lasts, but an ending signal still ends the program at once. Throws HostFatal where the
  // terminal is gone.
  void write(std::string_view data);

  // Descriptors to wait on beside the input; -1 where there is none.
  int signal_fd() const { return signals_ ? signals_->fd() : -1; }
  int stderr_fd() const { return stderr_ ? stderr_->fd() : -1; }
  void drain_stderr();
  // Handles the signals that came: an ending one restores and throws HostFatal with 128 +
  // the signal; SIGTSTP stops as suspend() does; SIGCONT sets every mode again.
  void handle_signals();
  // Signals were read while writing and wait for handle_signals().
  bool signals_waiting() const { return !deferred_.empty(); }
  // Ctrl+Z: gives the terminal back, stops until continued, then sets every mode again.
  void suspend();
  // Takes what the signals asked for since the last call.
  SessionEvents take_events();

  // Unwinds the stack, gives back termios, stderr and the signal actions. Safe twice.
  void restore();
  bool restored() const { return state_ == State::Restored; }
  // Restores, then throws HostFatal.
  [[noreturn]] void fail(int status, std::string message);

 private:
  enum class State { Active, Suspended, Restored };

  void enter_raw_mode();
  void unwind();
  void replay();
  // Records what a crash must give back (last_chance.hpp).
  void record_for_crash();
  // Writes what the output takes now from `data` past `done`: 0 when it took all or is full
  // for the moment, else the errno that says it is gone.
  int write_what_fits(std::string_view data, std::size_t& done);
  // Waits until the output takes more; signals that end the program end it meanwhile.
  void wait_for_room();

  SystemCalls& calls_;
  SessionOptions options_;
  State state_ = State::Active;
  termios saved_modes_{};
  termios raw_modes_{};
  bool modes_saved_ = false;
  std::optional<int> saved_flags_;  // the output's file status flags before O_NONBLOCK
  std::vector<Mode> modes_;
  std::optional<SignalPipe> signals_;
  std::optional<StderrCapture> stderr_;
  std::vector<int> deferred_;   // signals seen while writing, handled at the next look
  int continues_expected_ = 0;  // the SIGCONT that ends our own stop is no news
  SessionEvents events_;
  std::optional<std::chrono::steady_clock::time_point> give_back_by_;  // the last give-back's end
};

}  // namespace veldo::terminal
