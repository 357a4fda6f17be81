#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void exercise_phase(Program& program);
[[noreturn]] void repetition_start(Program& program, int repetition);
[[noreturn]] void return_start(Program& program, int repetition);
[[noreturn]] void repetition_end(Program& program, int repetition);

}  // namespace veldo
