#pragma once
// The built program as a user starts it: in a pseudo-terminal behind libvterm, or with
// pipes, and what it leaves behind once it has ended.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pty_terminal.hpp"

namespace veldo::test {

// Generous, so that a loaded machine or a sanitizer build never fails a test by its wait.
inline constexpr std::chrono::seconds kScreenDeadline{20};

struct Finished {
  int status = -1;  // the exit status, or -1 when killed
  std::string out;
  std::string err;
};

// Reads both pipes at once, so that neither can fill up while the other is read, until both
// have ended (true) or `timeout` passes without a byte (false).
bool read_together(int out, int err, std::string& out_text, std::string& err_text,
                   std::chrono::milliseconds timeout = kScreenDeadline);

// Runs the program with `input` as its standard input, `output` as its standard output
// (a pipe that is read back when -1) and a pipe for standard error; both pipes are read
// together, so that neither fills while the other is read.
Finished run_piped(const std::vector<std::string>& args, int input, int output = -1);

// A shell command's standard output without its last newlines, or nullopt when it failed.
std::optional<std::string> output_of(const std::string& command);

// Processes that are left of `pid` and still run: itself, members of its session and its
// children.
std::vector<pid_t> leftovers_of(pid_t pid);

struct Launch {
  int columns = 80;
  int rows = 25;
  // Variables set for the program on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // A terminal window makes its pty the controlling terminal of the program's session;
  // without it, a hang-up sends no SIGHUP and shows only as the end of the input.
  bool controlling_terminal = true;
  // Standard input from this descriptor instead of the pty.
  int input = -1;
  // Standard error on the pty too, as in a terminal window; otherwise a pipe the test reads.
  bool errors_to_terminal = false;
  // The program to start: the shipped one, unless a test builds its own.
  std::string program = VELDO_BINARY;
  std::vector<std::string> args;
};

// The program on a pseudo-terminal, as a terminal window would start it.
// One change on the custom settings screen: the keys typed ("2" moves the marker down, "4"
// lowers the value) and what the row then shows from column 20.
struct CustomEdit {
  const char* keys;
  int row;
  const char* shows;
};

class ProgramSession {
 public:
  explicit ProgramSession(Launch launch = {});
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  PtyTerminal& pty() { return pty_; }
  // Types each edit in turn and waits until its row shows the new value: a group at a time,
  // so that the keyboard queue never overflows.
  void apply_edits(std::span<const CustomEdit> edits);
  pid_t pid() const { return pid_; }
  termios modes() const;
  const termios& modes_before() const { return before_; }

  // The exit status, or -1 when it was killed or did not end within the deadline.
  int wait();
  // The exit status (-1 when killed) once it has ended within `timeout`; nullopt while it
  // still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool ended() const { return ended_; }
  // The signal that ended it; 0 where it exited, or has not ended.
  int ending_signal() const { return ending_signal_; }

  // Everything the program has written to its standard error so far.
  std::string err();

  // Stops the terminal reading and has the program draw until the pty holds no more: its
  // writes then find no room.
  void stall_terminal();
  // Sends `signo` and expects the program to end by it within `within`, with status
  // 128 + N and the terminal's modes as they were; false, after failures, where it did not.
  bool ends_by_signal(int signo, std::chrono::milliseconds within);

  // Waits for the screen to satisfy `done`; true when it did within the deadline.
  bool wait_screen(const std::function<bool(const VtermScreen&)>& done,
                   std::chrono::milliseconds timeout = kScreenDeadline);
  bool full_screen_up();
  // From start-up: F1 skips the title and the introduction, a lone Esc opens the custom
  // settings. False, with the screen's first row in `why`, where a screen did not come.
  bool open_custom_settings(std::string* why);

 private:
  PtyTerminal pty_;
  termios before_{};
  pid_t pid_ = -1;
  int err_ = -1;
  std::string err_text_;
  bool ended_ = false;
  int ending_signal_ = 0;
};

// The same, on any terminal the program has just been started on.
bool open_custom_settings(PtyTerminal& pty, std::string* why);

// A screen row holds `text` somewhere.
bool screen_has(const VtermScreen& vt, std::string_view text);
// Which glyph of the digit font (1 to 10, 10 showing 0) stands with its top left cell at
// `row`, `column` of the terminal; 0 for none.
int glyph_on(const VtermScreen& vt, int row, int column);

}  // namespace veldo::test
