/*
 * Draws numbers of three digits on the console in large figures, each 18 columns wide and 16 rows
 * high. The picture below is turned into a table of console characters at compile time, and
 * glyph_row hands out views into that table. A number is split into hundreds, tens and ones, each
 * digit becomes a glyph number, and the rows are printed from top to bottom, with the cursor
 * placed anew for each.
 */
#include "elements/digit_font.hpp"

#include <array>
#include <cstdlib>
#include <string>

namespace veldo {

namespace {

// Adding a glyph means raising this count and adding kGlyphRows rows to kPicture in the same step.
constexpr int kGlyphs = 10;

// The font as drawn: '#' stands for a full block. Glyph 1 first, row 1 first.
constexpr std::array<std::string_view, kGlyphs* kGlyphRows> kPicture = {
    // glyph 1, digit 1
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    // glyph 2, digit 2
    "    ##############",
    "    ##############",
    "            ######",
    "            ######",
    "           ###### ",
    "          ######  ",
    "         ######   ",
    "        ######    ",
    "       ######     ",
    "      ######      ",
    "     ######       ",
    "    ######        ",
    "    ######        ",
    "    ######        ",
    "    ##############",
    "    ##############",
    // glyph 3, digit 3
    "    ##############",
    "    ##############",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "    ##############",
    "    ##############",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "    ##############",
    "    ##############",
    // glyph 4, digit 4
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ###     ####  ",
    "    ##############",
    "    ##############",
    "            ####  ",
    "            ####  ",
    "            ####  ",
    "            ####  ",
    "            ####  ",
    "            ####  ",
    // glyph 5, digit 5
    "    ##############",
    "    ##############",
    "    ######        ",
    "    ######        ",
    "    ######        ",
    "    ######        ",
    "    ######        ",
    "    ##############",
    "    ##############",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "            ######",
    "    ##############",
    "    ##############",
    // glyph 6, digit 6
    "    ####          ",
    "    ####          ",
    "    ####          ",
    "    ####          ",
    "    ####          ",
    "    ####          ",
    "    ####          ",
    "    ##############",
    "    ##############",
    "    ###       ####",
    "    ###       ####",
    "    ###       ####",
    "    ###       ####",
    "    ###       ####",
    "    ##############",
    "    ##############",
    // glyph 7, digit 7
    "    ##############",
    "    ##############",
    "            ######",
    "            ######",
    "           ###### ",
    "          ######  ",
    "         ######   ",
    "        ######    ",
    "       ######     ",
    "      ######      ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    "     ######       ",
    // glyph 8, digit 8
    "    ##############",
    "    ##############",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ##############",
    "    ##############",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ##############",
    "    ##############",
    // glyph 9, digit 9
    "    ##############",
    "    ##############",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ##############",
    "    ##############",
    "               ###",
    "               ###",
    "               ###",
    "               ###",
    "               ###",
    "               ###",
    "               ###",
    // glyph 10, digit 0
    "    ##############",
    "    ##############",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ###        ###",
    "    ##############",
    "    ##############",
};

// Anything in the picture other than '#' becomes a space, so a mistyped mark leaves a hole in the
// digit and still compiles.
constexpr auto build_font() {
  std::array<std::array<char, kGlyphWidth>, kGlyphs * kGlyphRows> font{};
  for (std::size_t i = 0; i < font.size(); ++i)
    for (std::size_t c = 0; c < kGlyphWidth; ++c) font[i][c] = kPicture[i][c] == '#' ? kFullBlock : ' ';
  return font;
}

// Being a compile-time constant, the table lives as long as the program, and so do the views that
// glyph_row returns.
constexpr auto kFont = build_font();

constexpr bool every_row_is_full_width() {
  for (std::string_view row : kPicture)
    if (row.size() != kGlyphWidth) return false;
  return true;
}
// Without this check a row that is too long would lose its end unnoticed, since build_font reads
// just the first kGlyphWidth characters.
static_assert(every_row_is_full_width(), "every glyph row is 18 characters");

// Digits 1 to 9 are their own glyph numbers; 0 comes last in the font, as glyph 10.
int glyph_of_digit(int digit) { return digit == 0 ? 10 : digit; }

}  // namespace

// Both arguments count from 1, and the caller must keep glyph within 1 to 10 and row within 1 to
// kGlyphRows. Glyph 3, row 2 is entry 2 * 16 + 1 = 33 of the table. The view has no NUL at its
// end, so use its length.
std::string_view glyph_row(int glyph, int row) {
  const auto& cells = kFont[static_cast<std::size_t>((glyph - 1) * kGlyphRows + (row - 1))];
  return {cells.data(), cells.size()};
}

// Leading zeros are kept: 7 gives the glyphs 10, 10, 7. The sign is dropped, so -45 looks like 45,
// and digits above the hundreds fall away, so 1234 shows as 234.
GlyphIndices number_to_glyphs(int n) {
  const int digits = std::abs(n);
  return {glyph_of_digit(digits / 100 % 10), glyph_of_digit(digits / 10 % 10), glyph_of_digit(digits % 10)};
}

void draw_glyph(Console& con, int glyph, int top, int column) {
  for (int r = 1; r <= kGlyphRows; ++r) {
    // Each row starts again at the glyph's left column, one line further down.
    con.locate(top + r - 1, column);
    con.print_text(glyph_row(glyph, r));
  }
}

void draw_big_number(Console& con, int n, int top, int column, BigNumberRows rows) {
  const GlyphIndices g = number_to_glyphs(n);
  // The three glyphs share screen lines, so they are printed row by row, not one after the other.
  // For 105, the first line holds row 1 of glyph 1, then of glyph 10, then of glyph 5.
  for (int r = 1; r <= kGlyphRows; ++r) {
    con.locate(top + r - 1, column);
    // Both ways print the same 54 characters per row; they differ in the number of calls, one
    // against three.
    if (rows == BigNumberRows::OneText) {
      std::string line;
      line.reserve(3 * kGlyphWidth);
      line.append(glyph_row(g.hundreds, r)).append(glyph_row(g.tens, r)).append(glyph_row(g.ones, r));
      con.print_line(line);
    } else {
      // The cursor is placed once per row, so the tens and ones follow wherever the piece before
      // them ended. The order of these calls is the order on screen.
      con.print_text(glyph_row(g.hundreds, r));
      con.print_text(glyph_row(g.tens, r));
      con.print_line(glyph_row(g.ones, r));
    }
  }
}

}  // namespace veldo
