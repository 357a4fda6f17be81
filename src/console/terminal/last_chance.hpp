#pragma once
// The terminal given back when the program crashes: on SIGSEGV, SIGBUS, SIGABRT and
// std::terminate a handler writes the modes' recorded undo with write(2), puts the
// terminal's own modes, file flags and stderr back, and then lets the crash go on as it
// would have (the previous action, a sanitizer's among them, and the signal again). Only
// async-signal-safe calls run in the handler; what it needs is recorded ahead, here.
#include <termios.h>

#include <string_view>

namespace veldo::terminal {

struct LastChance {
  int output_fd = -1;
  std::string_view undo;  // written to output_fd, as it is
  int output_flags = -1;  // the output's file status flags to put back; -1 for none
  int input_fd = -1;      // the terminal whose modes to put back; -1 for none
  termios modes{};
  int saved_stderr = -1;  // dup2'd onto 2 where stderr is held in a pipe; -1 for none
};

// Records what to give back, in place of what was recorded before; the first call puts
// the handlers in. Called from the program thread only.
void record_last_chance(const LastChance& state);
// Nothing is left to give back: the terminal is the shell's again.
void clear_last_chance();

}  // namespace veldo::terminal
