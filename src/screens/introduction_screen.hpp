#pragma once
#include "flow/program.hpp"

namespace veldo {

[[noreturn]] void introduction_screen(Program& program);

}  // namespace veldo
