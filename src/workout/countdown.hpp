#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void countdown_start(Program& program);
// Where the quit handler continues when F1 skips a rest.
[[noreturn]] void countdown_skipped_rest(Program& program);
[[noreturn]] void countdown_count(Program& program, int count);

}  // namespace veldo
