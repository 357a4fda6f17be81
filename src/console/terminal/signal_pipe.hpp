#pragma once
// The signals the terminal host cares about, caught by a handler that only writes the
// signal's number to a pipe (and keeps errno), so that they are handled in the wait loop
// like any other input. One at a time: the handler has one pipe to write to.
#include <csignal>
#include <cstddef>
#include <vector>

#include "console/terminal/system_calls.hpp"

namespace veldo::terminal {

// SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program.
bool ends_program(int signo);

class SignalPipe {
 public:
  // Catches SIGWINCH, SIGTSTP, SIGCONT and the ending signals, and ignores SIGPIPE, so that
  // a write to a terminal that went away fails instead of ending the program unrestored.
  // Throws HostFatal where no pipe can be had.
  explicit SignalPipe(SystemCalls& calls);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // The read end, to wait on; -1 once closed.
  int fd() const { return read_end_; }
  // The signals caught since the last call, oldest first.
  std::vector<int> take();
  // Stops the process as SIGTSTP's own action does (the shell then sees a stopped job) and
  // returns once it is continued. Does nothing where SIGTSTP was ignored when we started
  // (a shell without job control): no one could continue us.
  void stop_process();
  bool can_stop() const { return can_stop_; }
  // Puts the old actions back and closes the pipe. Safe to call twice.
  void close();

 private:
  static constexpr int kCaught[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

  SystemCalls& calls_;
  int read_end_ = -1;
  int write_end_ = -1;
  bool installed_ = false;
  bool can_stop_ = true;
  struct sigaction old_actions_[std::size(kCaught)] = {};
  struct sigaction old_pipe_action_ = {};
};

}  // namespace veldo::terminal
