#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void quit_prompt(Program& program);

}  // namespace veldo
