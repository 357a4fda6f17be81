#pragma once
#include "program/program.hpp"

namespace veldo {

// The set end: the second side, the end of the workout or the rest.
[[noreturn]] void set_end(Program& program);
[[noreturn]] void rest_phase(Program& program);
[[noreturn]] void rest_count(Program& program, int count);
[[noreturn]] void rest_end(Program& program);

}  // namespace veldo
