/*
 * Exercises Screen by printing, scrolling, recolouring and clearing, then reading the cursor and
 * cells back. Rows and columns count from 1, and column 81 stands for a cursor just past the edge
 * of a full row. Several tests start from a screen with a different letter on each row, so a
 * scroll shows as a shift of letters; rows 1 to 24 take part in it and row 25 stays put. The last
 * test asks blinks() for its verdict after short sequences of colour changes, prints and clears.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/screen.hpp"
#include "support/harness.hpp"

namespace veldo {
namespace {

using test::row_text;
using test::row_trimmed;

// Fills rows 1..25 with a letter per row so that scrolling can be followed.
Screen lettered() {
  Screen s;
  for (int r = 1; r <= 25; ++r) {
    // Each row gets its own locate, since a line break from row 24 on would scroll the letters
    // already placed.
    s.locate(r, 1);
    s.print_text(std::string(3, static_cast<char>('A' + r - 1)));
  }
  return s;
}

struct PrintCase {
  const char* name;
  int row, column;
  std::string text;
  bool line;  // print_line rather than print_text
  int end_row, end_column;
  // A text_row of 0 skips the check of the first character.
  int text_row, text_column;  // where the first character landed
  char row1_first;            // what row 1 starts with afterwards (scrolled or not)
  char row25_first;           // row 25 never moves
};

// A text that does not fit in the rest of its row moves whole to the next one. From column 60, 21
// characters fill 60 to 80 and leave the cursor in 81; 27 would need column 86, so they start at
// row 6, column 1 and end with the cursor in 28. A break on row 24 scrolls instead of moving down,
// so the text just printed is then found on row 23.
TEST(Printing, FitTestLineBreaksAndScrolling) {
  const PrintCase cases[] = {
      {"fits in the rest of its row", 5, 10, "hello", false, 5, 15, 5, 10, 'A', 'Y'},
      {"27 characters at column 60 move to the next row", 5, 60, std::string(27, 'x'), false, 6, 28, 6, 1, 'A', 'Y'},
      {"21 characters at column 60 fit exactly, cursor in column 81", 5, 60, std::string(21, 'x'), false, 5, 81, 5, 60,
       'A', 'Y'},
      {"print_line of a text ending in column 80 breaks once", 5, 60, std::string(21, 'x'), true, 6, 1, 5, 60, 'A',
       'Y'},
      {"a text from column 1 is never moved and runs on", 5, 1, std::string(90, 'x'), false, 6, 11, 5, 1, 'A', 'Y'},
      {"nothing fits at column 81", 5, 81, "x", false, 6, 2, 6, 1, 'A', 'Y'},
      {"print_line on row 24 scrolls the window", 24, 1, "z", true, 24, 1, 23, 1, 'B', 'Y'},
      {"print_line on row 25 scrolls and lands on row 24", 25, 5, "z", true, 24, 1, 0, 0, 'B', 'Y'},
      {"30 characters at row 24 column 28 end on row 23", 24, 28, std::string(30, 'q'), true, 24, 1, 23, 28, 'B', 'Y'},
      {"a break on row 23 does not scroll", 23, 1, "z", true, 24, 1, 23, 1, 'A', 'Y'},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s = lettered();
    s.locate(c.row, c.column);
    if (c.line)
      s.print_line(c.text);
    else
      s.print_text(c.text);
    EXPECT_EQ(s.cursor().row, c.end_row);
    EXPECT_EQ(s.cursor().column, c.end_column);
    if (c.text_row != 0) {
      EXPECT_EQ(s.cell(c.text_row, c.text_column).ch, static_cast<std::uint8_t>(c.text[0]));
    }
    EXPECT_EQ(s.cell(1, 1).ch, static_cast<std::uint8_t>(c.row1_first));
    EXPECT_EQ(s.cell(25, 1).ch, static_cast<std::uint8_t>(c.row25_first));
  }
}

TEST(Printing, ScrollMovesRowsUpAndBlanksRow24InCurrentColours) {
  Screen s = lettered();
  // Set after the letters are printed and before the scroll, so that the blank row can only get 14
  // on 1 from the scroll itself.
  s.set_colours(14, 1);
  s.locate(25, 5);
  s.print_line("z");  // row 25 keeps "YYY" and gains the z at column 5
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(row_trimmed(s, r), std::string(3, static_cast<char>('A' + r)));
  EXPECT_EQ(row_trimmed(s, 23), "XXX");  // old row 24
  EXPECT_EQ(row_trimmed(s, 24), "");
  EXPECT_TRUE(test::attr_is(s, 24, 1, 80, 14, 1));
  EXPECT_EQ(row_trimmed(s, 25), "YYY z");
}

// Filling column 80 does not break the line by itself. Ten characters from column 71 leave the
// cursor on row 3 in column 81, and only the next character goes to row 4.
TEST(Printing, TextEndingInColumn80ThenOneMoreCharacter) {
  Screen s;
  s.locate(3, 71);
  s.print_text("0123456789");
  EXPECT_EQ(s.cursor().column, 81);
  EXPECT_EQ(s.cursor().row, 3);
  s.print_text("!");
  EXPECT_EQ(s.cell(4, 1).ch, '!');
}

// The foreground is taken modulo 16 and the background modulo 8, and a foreground of 16 or more
// blinks: 30 on 15 would give blinking 14 on 7.
TEST(Printing, ColoursTakeModuloAndBlink) {
  struct Case {
    int fg, bg, want_fg, want_bg;
    bool blink;
  };
  const Case cases[] = {{30, 4, 14, 4, true}, {15, 8, 15, 0, false}, {0, 15, 0, 7, false},
                        {16, 0, 0, 0, true},  {7, 0, 7, 0, false},   {31, 15, 15, 7, true}};
  for (const Case& c : cases) {
    Screen s;
    s.set_colours(c.fg, c.bg);
    s.print_text("x");
    const Attr a = s.cell(1, 1).attr;
    EXPECT_EQ(a.foreground(), c.want_fg) << c.fg << " on " << c.bg;
    EXPECT_EQ(a.background(), c.want_bg) << c.fg << " on " << c.bg;
    EXPECT_EQ(a.blink(), c.blink) << c.fg << " on " << c.bg;
  }
}

// Unlike a scroll, a clear also covers row 25. It homes the cursor but leaves it hidden if it was
// hidden.
TEST(Printing, ClearScreenFillsInCurrentColoursAndHomesCursor) {
  Screen s = lettered();
  s.set_cursor_visible(false);
  s.set_colours(0, 15);
  s.clear_screen();
  for (int r = 1; r <= 25; ++r) EXPECT_TRUE(test::attr_is(s, r, 1, 80, 0, 7)) << r;
  EXPECT_EQ(s.cursor(), (Cursor{1, 1, false}));
  EXPECT_EQ(s.char_at(25, 80), 32);
}

TEST(Printing, CharAtReadsZeroAsBlank) {
  Screen s;
  // The explicit length keeps the zero byte, at which a plain C string would end.
  s.print_text(std::string("\xDB\0", 2));
  EXPECT_EQ(s.char_at(1, 1), 219);
  EXPECT_EQ(s.char_at(1, 2), 32);
  EXPECT_EQ(s.cell(1, 2).ch, 0);
}

// A coordinate of 0 means "leave this one as it is".
TEST(Printing, LocateKeepsUnchangedCoordinates) {
  Screen s;
  s.locate(7, 9);
  s.locate(0, 3);
  EXPECT_EQ(s.cursor().row, 7);
  EXPECT_EQ(s.cursor().column, 3);
  s.locate(12, 0);
  EXPECT_EQ(s.cursor().row, 12);
  EXPECT_EQ(s.cursor().column, 3);
}

// blinks() skips the cells while no blinking colour was written since the last clear; each
// case ends where a stale answer of that shortcut would show.
TEST(Blinking, ScreenBlinksWhileABlinkingCellShowsACharacter) {
  // Adding 16 turns blinking on and leaves the foreground at 14.
  constexpr int kBlinkingYellow = 14 + 16;
  const struct {
    const char* name;
    void (*steps)(Screen&);
    bool blinks;
  } cases[] = {
      {"a new screen", [](Screen&) {}, false},
      {"blinking colours set, nothing printed", [](Screen& s) { s.set_colours(kBlinkingYellow, 4); }, false},
      {"blinking text",
       [](Screen& s) {
         s.set_colours(kBlinkingYellow, 4);
         s.print_text("A");
       },
       true},
      {"blinking blanks only",
       [](Screen& s) {
         s.set_colours(kBlinkingYellow, 4);
         s.print_text("   ");
       },
       false},
      {"blinking text printed over",
       [](Screen& s) {
         s.set_colours(kBlinkingYellow, 4);
         s.print_text("A");
         // The blinking write has happened, so only a look at the cells can tell that nothing
         // blinks any more.
         s.set_colours(7, 0);
         s.locate(1, 1);
         s.print_text("B");
       },
       false},
      {"blinking text cleared away",
       [](Screen& s) {
         s.set_colours(kBlinkingYellow, 4);
         s.print_text("A");
         // Must come before the clear, which fills the cells in the current colours.
         s.set_colours(7, 0);
         s.clear_screen();
       },
       false},
      {"blinking text after a clear",
       [](Screen& s) {
         s.clear_screen();
         s.set_colours(kBlinkingYellow, 4);
         s.locate(10, 10);
         s.print_text("A");
       },
       true},
      {"cleared in blinking colours, then text printed in them",
       [](Screen& s) {
         // The colours are set only before the clear, so the print after it must count as blinking
         // without another set_colours.
         s.set_colours(kBlinkingYellow, 4);
         s.clear_screen();
         s.print_text("A");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    c.steps(s);
    EXPECT_EQ(s.blinks(), c.blinks);
  }
}

}  // namespace
}  // namespace veldo
