/*
 * Declares the quit prompt, which either continues elsewhere or ends the program.
 */
#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void quit_prompt(ProgramState& program);

}  // namespace veldo
