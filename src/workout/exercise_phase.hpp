/*
 * Declares the steps of a set, each of which hands control onward instead of returning.
 */
#pragma once
#include "program/program.hpp"

namespace veldo {

[[noreturn]] void exercise_phase(ProgramState& program);
[[noreturn]] void repetition_start(ProgramState& program, int repetition);
[[noreturn]] void return_start(ProgramState& program, int repetition);
[[noreturn]] void repetition_end(ProgramState& program, int repetition);

}  // namespace veldo
