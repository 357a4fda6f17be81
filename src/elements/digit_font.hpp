#pragma once
// The digit glyph font, 18 columns by 16 rows of blanks and full blocks, and the big
// numbers drawn with it.
#include <string_view>

#include "console/console.hpp"

namespace veldo {

inline constexpr int kGlyphRows = 16;
inline constexpr int kGlyphWidth = 18;

// Row `row` (1..16) of glyph `glyph` (1..10): exactly 18 characters, trailing blanks
// included. Glyph k shows the digit k; glyph 10 shows 0, and there is no glyph 0.
std::string_view glyph_row(int glyph, int row);

struct GlyphIndices {
  int hundreds = 10;
  int tens = 10;
  int ones = 10;
  bool operator==(const GlyphIndices&) const = default;
};

// The three glyphs of n (0..999), leading zeros included: 7 gives 10, 10, 7.
GlyphIndices number_to_glyphs(int n);

// Writes the 16 rows of one glyph one below the other, from `top` at `column`.
void draw_glyph(Console& con, int glyph, int top, int column);

// How a big number writes each of its rows. The cells are the same; the steps differ, and
// with them where an event can cut the drawing short.
enum class BigNumberRows {
  OneText,   // the three glyph rows as one 54-character print_line
  PerGlyph,  // print_text, print_text, print_line, one glyph row each
};

// Draws n as three glyphs side by side, 54 columns by 16 rows, top left at `top`, `column`,
// in the current colours. Every cell of the block is written.
void draw_big_number(Console& con, int n, int top, int column, BigNumberRows rows);

}  // namespace veldo
