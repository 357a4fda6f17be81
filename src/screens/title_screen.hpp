#pragma once
#include "flow/program.hpp"

namespace veldo {

[[noreturn]] void title_screen(Program& program);
// Entered when the title timer fires.
[[noreturn]] void title_closing_steps(Program& program);

}  // namespace veldo
