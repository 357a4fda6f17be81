#pragma once
#include "flow/program.hpp"

namespace veldo {

[[noreturn]] void custom_settings_screen(Program& program);

}  // namespace veldo
