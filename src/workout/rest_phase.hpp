#pragma once
#include "program/program.hpp"

namespace veldo {

// The set end: the second side, the end of the workout or the rest.
[[noreturn]] void set_end(ProgramState& program);
[[noreturn]] void rest_phase(ProgramState& program);
[[noreturn]] void rest_count(ProgramState& program, int count);
[[noreturn]] void rest_end(ProgramState& program);

}  // namespace veldo
