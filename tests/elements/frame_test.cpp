/*
 * Draws frames and key captions on a dotted simulated screen and compares the cells, colours and
 * cursor they leave. The dots have colours of their own, so a cell drawn outside the expected area
 * shows by character or attribute. frame_char supplies the expected character inside a frame and
 * untouched covers the cells around it.
 */
#include "elements/frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

constexpr char kBackdrop = '.';
constexpr int kBackdropFg = 3, kBackdropBg = 1;

// A console whose whole screen is covered with dots, so that what a frame wipes shows.
struct Drawing : Simulation {
  Drawing() {
    con.set_colours(kBackdropFg, kBackdropBg);
    for (int row = 1; row <= kRows; ++row) {
      con.locate(row, 1);
      con.print_text(std::string(kColumns, kBackdrop));
    }
  }
};

// Compares the attribute as well as the character, so a dot rewritten in other colours counts as
// touched.
bool untouched(const Screen& s, int row, int column) {
  return s.cell(row, column) ==
         Cell{static_cast<std::uint8_t>(kBackdrop), Attr::from_colours(kBackdropFg, kBackdropBg)};
}

struct FrameCase {
  const char* screen;
  int fg, bg;
  FrameBox box;
  // In the table the first column equals the box's left and the last is its right plus 2: left 16
  // and right 65 cover columns 16 to 67, with the border lines at 17 and 66.
  int first_column, last_column;  // the columns the frame covers, margins included
};

// Every frame that the program draws.
const FrameCase kProgramFrames[] = {
    {"introduction disclaimer box", 15, 4, {18, 23, 16, 65}, 16, 67},
    {"quit prompt", 2, 15, {12, 16, 18, 55}, 18, 57},
    {"custom settings", 0, 15, {9, 20, 16, 54}, 16, 56},
    {"countdown heading", 0, 15, {1, 3, 1, 55}, 1, 57},
    {"exercise heading", 15, 4, {1, 3, 20, 60}, 20, 62},
    {"exercise repetition box", 15, 4, {5, 22, 11, 69}, 11, 71},
    {"rest heading", 0, 15, {1, 3, 1, 45}, 1, 47},
    {"rest count box", 0, 15, {6, 23, 8, 66}, 8, 68},
    {"two rows, no side line", 9, 15, {7, 8, 30, 40}, 30, 42},
};

// What a cell of the frame holds: margins blank, double lines on the border, blank inside.
std::uint8_t frame_char(const FrameCase& f, int row, int column) {
  const int border_left = f.first_column + 1, border_right = f.last_column - 1;
  // The margins are tested first because they stay blank on the top and bottom rows too.
  if (column == f.first_column || column == f.last_column) return ' ';
  const bool at_left = column == border_left, at_right = column == border_right;
  // The numbers are code page 437 double-line characters: 201 and 187 are the upper corners, 200
  // and 188 the lower ones, 205 the horizontal line and 186 the vertical.
  if (row == f.box.top) return at_left ? 201 : at_right ? 187 : 205;
  if (row == f.box.bottom) return at_left ? 200 : at_right ? 188 : 205;
  return at_left || at_right ? 186 : ' ';
}

TEST(DrawFrame, EveryFrameOfTheProgramCellByCell) {
  for (const FrameCase& f : kProgramFrames) {
    SCOPED_TRACE(f.screen);
    Drawing d;
    // Sets colours that no frame in the table uses as its pair, so the colour checks after the
    // drawing show that draw_frame left its own.
    d.con.set_colours(7, 0);
    draw_frame(d.con, static_cast<PcColour>(f.fg), static_cast<PcColour>(f.bg), f.box);
    const Screen& s = d.screen();
    int wrong = 0;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column) {
        const bool inside =
            row >= f.box.top && row <= f.box.bottom && column >= f.first_column && column <= f.last_column;
        const bool ok = inside ? s.cell(row, column) == Cell{frame_char(f, row, column), Attr::from_colours(f.fg, f.bg)}
                               : untouched(s, row, column);
        // Reports at most five cells per frame; a shifted frame would otherwise flood the log.
        if (!ok && ++wrong <= 5)
          ADD_FAILURE() << "row " << row << " column " << column << ": " << int{s.cell(row, column).ch} << " in "
                        << describe_attr(s, row, column);
      }
    EXPECT_EQ(s.cursor().row, f.box.bottom + 1);
    EXPECT_EQ(s.cursor().column, 1);
    EXPECT_EQ(s.foreground(), f.fg);
    EXPECT_EQ(s.background(), f.bg);
  }
}

TEST(DrawFrame, HeadingFrameRowByRow) {
  Drawing d;
  draw_frame(d.con, PcColour::Black, PcColour::White, {.top = 1, .bottom = 3, .left = 1, .right = 55});
  // Columns 1 and 57 are margins and 2 and 56 the border, which leaves 53 columns between. Column
  // 58 is read as well, to show that the backdrop survives there.
  const std::string lines = std::string(53, '\xCD');
  EXPECT_EQ(row_text(d.screen(), 1, 1, 58), " \xC9" + lines + "\xBB .");
  EXPECT_EQ(row_text(d.screen(), 2, 1, 58), " \xBA" + std::string(53, ' ') + "\xBA .");
  EXPECT_EQ(row_text(d.screen(), 3, 1, 58), " \xC8" + lines + "\xBC .");
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(attr_is(d.screen(), row, 1, 57, 0, 15)) << row;
  EXPECT_TRUE(untouched(d.screen(), 4, 1));
}

struct CaptionCase {
  KeyCaption caption;
  int row, column;
  std::string text;
};

TEST(DrawKeyCaption, WritesYellowOnRedAndLeavesLightGreyOnBlack) {
  const CaptionCase cases[] = {
      {KeyCaption::F1, 2, 38, " F1"},
      {KeyCaption::Space, 25, 28, "SPACE"},
      {KeyCaption::DownArrow, 25, 2, std::string("  \x19  ")},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    Drawing d;
    // Starts from a pair that is neither the caption's nor the one expected afterwards, so both
    // must come from draw_key_caption.
    d.con.set_colours(2, 15);
    d.con.locate(c.row, c.column);
    draw_key_caption(d.con, c.caption);
    // The last column of the caption: " F1" at column 38 ends at 40, and the cursor then stands at
    // 41.
    const int end = c.column + static_cast<int>(c.text.size()) - 1;
    EXPECT_EQ(d.screen().cursor().row, c.row);
    EXPECT_EQ(d.screen().cursor().column, end + 1);
    // Printing one more character shows which colours later text gets, which the caption's own
    // cells cannot tell.
    d.con.print_text("z");
    // Reads one column to the left of the caption, so a case has to start at column 2 or later.
    EXPECT_EQ(row_text(d.screen(), c.row, c.column - 1, end + 2), "." + c.text + "z.");
    EXPECT_TRUE(attr_is(d.screen(), c.row, c.column, end, 14, 4));
    EXPECT_TRUE(attr_is(d.screen(), c.row, end + 1, end + 1, 7, 0)) << describe_attr(d.screen(), c.row, end + 1);
    EXPECT_TRUE(untouched(d.screen(), c.row, c.column - 1));
  }
}

}  // namespace
}  // namespace veldo::test
