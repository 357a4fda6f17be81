#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void countdown_start(ProgramState& program);
// Where the quit handler continues when F1 skips a rest.
[[noreturn]] void countdown_skipped_rest(ProgramState& program);
[[noreturn]] void countdown_count(ProgramState& program, int count);

}  // namespace veldo
