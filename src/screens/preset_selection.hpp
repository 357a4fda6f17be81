#pragma once
#include "program/program.hpp"

namespace veldo {

// The preset selection screen and its set-mode prompt.
[[noreturn]] void preset_selection_screen(ProgramState& program);

}  // namespace veldo
