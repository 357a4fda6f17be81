#pragma once
#include <string>

namespace veldo::terminal {

// Ends the program from inside the host: main catches it, after the terminal has been
// restored, prints `message` (when not empty) on stderr and exits with `status`.
struct HostFatal {
  int status = 1;
  std::string message;
};

}  // namespace veldo::terminal
