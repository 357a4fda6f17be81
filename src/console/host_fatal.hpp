#pragma once
#include <string>

namespace veldo {

// Ends the program from inside a host: main catches it once the host has given back what it
// took (the terminal's modes), prints `message` (when not empty) on stderr and exits with
// `status`.
struct HostFatal {
  int status = 1;
  std::string message;
};

}  // namespace veldo
