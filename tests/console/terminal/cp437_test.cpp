/*
 * Checks the fallbacks that cp437_ascii gives for code page 437 characters: first the rules that
 * hold for all 256 codes, then exact answers for frame, shade, arrow and accented codes.
 */
#include "console/terminal/cp437.hpp"

#include <gtest/gtest.h>

namespace veldo::terminal {
namespace {

TEST(Cp437, AsciiStandInsArePrintableAndKeepTheShapes) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    const AsciiStandIn s = cp437_ascii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(s.ascii >= 0x20 && s.ascii < 0x7F) << code;
    // The VT100 line-drawing letters run from ` to ~.
    EXPECT_TRUE(s.line == 0 || (s.line >= 0x60 && s.line <= 0x7E)) << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(s.ascii, code);
    }
  }
  struct Row {
    std::uint8_t code;
    char ascii;
    char line;
  };
  // A line of 0 means that the code has no line-drawing letter.
  const Row rows[] = {
      {0xC9, '+', 'l'}, {0xBB, '+', 'k'}, {0xC8, '+', 'm'}, {0xBC, '+', 'j'}, {0xCD, '-', 'q'},
      {0xBA, '|', 'x'}, {0xC4, '-', 'q'}, {0xC5, '+', 'n'}, {0xB1, '#', 'a'}, {0x10, '>', 0},
      {0x11, '<', 0},   {0x18, '^', 0},   {0x19, 'v', 0},   {0x1A, '>', 0},   {0x1B, '<', 0},
      {0x1E, '^', 0},   {0x1F, 'v', 0},   {0x82, 'e', 0},   {0xFF, ' ', 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cp437_ascii(r.code).ascii, r.ascii) << int{r.code};
    EXPECT_EQ(cp437_ascii(r.code).line, r.line) << int{r.code};
  }
}

}  // namespace
}  // namespace veldo::terminal
