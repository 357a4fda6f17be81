#pragma once
#include "flow/program.hpp"

namespace veldo {

[[noreturn]] void quit_prompt(Program& program);

}  // namespace veldo
