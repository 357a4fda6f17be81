#pragma once
#include "console/host.hpp"

namespace veldo {

// Runs the program on `host` from start-up to its end at the quit prompt and returns the
// exit status (0).
int run_program(Host& host);

}  // namespace veldo
