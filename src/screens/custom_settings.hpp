/*
 * Declares the custom workout editor, which leaves by continuing elsewhere.
 */
#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void custom_settings_screen(ProgramState& program);

}  // namespace veldo
