/*
 * Declares the introduction screen, which works on the shared ProgramState and never returns.
 */
#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void introduction_screen(ProgramState& program);

}  // namespace veldo
