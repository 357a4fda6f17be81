#pragma once
#include <functional>
#include <optional>

#include "program/program.hpp"

namespace veldo {

// Start-up, in its order; ends by continuing at the title screen.
[[noreturn]] void start_up(ProgramState& program);
// What F1 does while the quit trap is on.
[[noreturn]] void quit_handler(ProgramState& program);
// Runs one point of the screen graph; a point never returns, it continues elsewhere.
[[noreturn]] void run_point(ProgramState& program, const ContinueAt& point);
// The control loop: start-up, then every point that `continue at` names, until the end.
// `entered`, when given, hears of every point before it runs (for tests and tracing).
// `instead`, when given, replaces the point that start-up continues at (a test that begins
// at a later screen).
int run_screen_graph(ProgramState& program, const std::function<void(const ContinueAt&)>& entered = {},
                     std::optional<ContinueAt> instead = std::nullopt);

}  // namespace veldo
