#pragma once
#include <array>
#include <string_view>

#include "program/program.hpp"

namespace veldo {

// The banner, one text per screen row from row 9: VELDO in block letters on a signboard
// under a roof, standing on a post and a foot. Blanks and character 219 only.
inline constexpr int title_banner_row = 9;
extern const std::array<std::string_view, 9> title_banner;

[[noreturn]] void title_screen(ProgramState& program);
// Entered when the title timer fires.
[[noreturn]] void title_closing_steps(ProgramState& program);

}  // namespace veldo
