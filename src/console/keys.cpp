/*
 * Finds a letter's scan code from its place in its keyboard row, upper or lower case alike; a
 * character in no row gives 0.
 */
#include "console/keys.hpp"

#include <cctype>
#include <string_view>

namespace veldo {

std::uint8_t letter_scan_code(char letter) {
  // PC keyboard rows: Q..P from 16, A..L from 30, Z..M from 44.
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kFirst[] = {16, 30, 44};
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (int r = 0; r < 3; ++r) {
    const auto pos = kRows[r].find(lower);
    // 's' is at 1 in the second row: 30 + 1 = 31.
    if (pos != std::string_view::npos) return static_cast<std::uint8_t>(kFirst[r] + pos);
  }
  return 0;
}

}  // namespace veldo
