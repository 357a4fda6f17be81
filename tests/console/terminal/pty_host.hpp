#pragma once
// The terminal host as the tests set it up on one of their ptys: both ends on the pty's
// slave, stderr left alone, the system calls the test's own; and the pty's modes.
#include <termios.h>

#include <chrono>
#include <utility>

#include "console/terminal/faulty_calls.hpp"
#include "console/terminal/terminal_host.hpp"
#include "support/pty_terminal.hpp"

namespace veldo::terminal {

inline termios modes_of(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

// `calls` null: the real system calls; otherwise its faults go to the pty.
inline TerminalOptions options_for(const test::PtyTerminal& pty, FaultyCalls* calls, TerminalFeatures features = {}) {
  TerminalOptions o;
  o.input_fd = pty.slave();
  o.output_fd = pty.slave();
  o.calls = calls;
  o.features = std::move(features);
  o.capture_stderr = false;
  o.detect_timeout = std::chrono::seconds(2);
  if (calls != nullptr) calls->tty = pty.slave();
  return o;
}
inline TerminalOptions options_for(const test::PtyTerminal& pty, FaultyCalls& calls) {
  return options_for(pty, &calls);
}

}  // namespace veldo::terminal
