/*
 * Checks the big digits at three levels: the rows of a single glyph, the split of a number into
 * three glyph indices, and the drawing of both on a simulated screen. Expected rows come from two
 * tables, where a glyph is a list of runs and a run repeats one row pattern. The drawing tests
 * then rely on glyph_row, which the first test compares with those tables.
 */
#include "elements/digit_font.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// The row patterns: the columns (1..18) that hold a full block.
const std::map<char, std::vector<std::pair<int, int>>> kPatterns = {
    {'A', {{6, 11}}},  {'B', {{5, 18}}},          {'C', {{13, 18}}},         {'D', {{12, 17}}},
    {'E', {{11, 16}}}, {'F', {{10, 15}}},         {'G', {{9, 14}}},          {'H', {{8, 13}}},
    {'I', {{7, 12}}},  {'J', {{5, 10}}},          {'K', {{5, 7}, {13, 16}}}, {'L', {{13, 16}}},
    {'M', {{5, 8}}},   {'N', {{5, 7}, {15, 18}}}, {'O', {{5, 7}, {16, 18}}}, {'P', {{16, 18}}},
};

// Each glyph's rows 1 to 16 as patterns; "B2" is pattern B on two rows.
const std::map<int, std::string> kGlyphs = {
    {1, "A16"},
    {2, "B2 C2 D E F G H I A J3 B2"},
    {3, "B2 C5 B2 C5 B2"},
    {4, "K8 B2 L6"},
    {5, "B2 J5 B2 C5 B2"},
    {6, "M7 B2 N5 B2"},
    {7, "B2 C2 D E F G H I A6"},
    {8, "B2 O4 B2 O6 B2"},
    {9, "B2 O5 B2 P7"},
    {10, "B2 O12 B2"},
};

// Columns in the table count from 1 and both ends are included, so K fills columns 5 to 7 and 13
// to 16 of an otherwise blank row. An unknown letter makes at() throw.
std::string pattern_row(char pattern) {
  std::string row(18, ' ');
  for (auto [from, to] : kPatterns.at(pattern))
    for (int c = from; c <= to; ++c) row[static_cast<std::size_t>(c - 1)] = kFullBlock;
  return row;
}

std::vector<std::string> expected_rows(int glyph) {
  std::vector<std::string> rows;
  std::istringstream runs(kGlyphs.at(glyph));
  std::string run;
  while (runs >> run) {
    // A letter without a number stands for one row: "K8 B2 L6" gives 8 + 2 + 6 = 16 rows, and "D"
    // gives one.
    const int times = run.size() > 1 ? std::stoi(run.substr(1)) : 1;
    for (int i = 0; i < times; ++i) rows.push_back(pattern_row(run[0]));
  }
  return rows;
}

TEST(DigitFont, EveryRowOfEveryGlyphIsItsPattern) {
  for (int glyph = 1; glyph <= 10; ++glyph) {
    const std::vector<std::string> rows = expected_rows(glyph);
    // Must stop the test on a miscounted table entry, because the loop below indexes all 16 rows.
    ASSERT_EQ(rows.size(), 16u) << "glyph " << glyph;
    for (int r = 1; r <= 16; ++r)
      EXPECT_EQ(glyph_row(glyph, r), rows[static_cast<std::size_t>(r - 1)]) << "glyph " << glyph << " row " << r;
  }
}

// Leading zeros are kept as glyph 10, so 7 gives 10, 10, 7 and not blanks.
TEST(DigitFont, NumberToGlyphsGivesHundredsTensOnesWithZeroAsTen) {
  const struct {
    int n;
    GlyphIndices glyphs;
  } cases[] = {
      {0, {10, 10, 10}}, {7, {10, 10, 7}},   {10, {10, 1, 10}}, {15, {10, 1, 5}}, {40, {10, 4, 10}},
      {90, {10, 9, 10}}, {100, {1, 10, 10}}, {505, {5, 10, 5}}, {999, {9, 9, 9}},
  };
  for (const auto& c : cases) {
    const GlyphIndices g = number_to_glyphs(c.n);
    EXPECT_EQ(g, c.glyphs) << c.n << " gave " << g.hundreds << ", " << g.tens << ", " << g.ones;
  }
}

// A screen filled with 'x' in 3 on 5, so that every cell a drawing leaves alone shows.
struct BigNumberScreen : testing::Test, Simulation {
  void SetUp() override {
    con.set_colours(3, 5);
    for (int row = 1; row <= 24; ++row) {
      con.locate(row, 1);
      con.print_text(std::string(80, 'x'));
    }
  }
};

TEST_F(BigNumberScreen, BothRowFormsWriteEveryCellOfTheBlockAndNothingElse) {
  for (BigNumberRows form : {BigNumberRows::OneText, BigNumberRows::PerGlyph}) {
    // Refills the screen for each form. Without it the second form would be compared with cells
    // that the first had already drawn.
    SetUp();
    con.set_colours(15, 4);
    draw_big_number(con, 5, 6, 13, form);
    const Screen& s = con.screen();
    for (int row = 6; row <= 21; ++row) {
      // The three glyphs are 18 columns wide and start at columns 13, 31 and 49, so the block ends
      // at 66. No pattern uses a column below 5, which leaves four blanks at the start of each.
      EXPECT_EQ(row_text(s, row, 13, 16), "    ") << row;  // the blank columns of each glyph
      EXPECT_EQ(row_text(s, row, 31, 34), "    ") << row;
      EXPECT_EQ(row_text(s, row, 49, 52), "    ") << row;
      EXPECT_TRUE(attr_is(s, row, 13, 66, 15, 4)) << row;
      EXPECT_EQ(s.cell(row, 12).ch, 'x') << row;
      EXPECT_EQ(s.cell(row, 67).ch, 'x') << row;
    }
    EXPECT_EQ(row_text(s, 5, 1, 80), std::string(80, 'x'));
    EXPECT_EQ(row_text(s, 22, 1, 80), std::string(80, 'x'));
    // Pattern B in all three glyphs of 005.
    const std::string b(14, kFullBlock);
    // Pattern B fills glyph columns 5 to 18, which is 17 to 30 on the screen for a glyph starting
    // at 13.
    EXPECT_EQ(row_text(s, 6, 17, 30), b);
    EXPECT_EQ(row_text(s, 6, 35, 48), b);
    EXPECT_EQ(row_text(s, 6, 53, 66), b);
    for (int r = 1; r <= 16; ++r) EXPECT_EQ(row_text(s, 5 + r, 49, 66), glyph_row(5, r)) << r;
    // The line break after the last row only moves the cursor.
    EXPECT_EQ(s.cursor().row, 22);
    EXPECT_EQ(s.cursor().column, 1);
  }
}

// The 8 opens with blocks in columns 5 to 18 and the 1 has them only in 6 to 11. The rows match
// only if the second drawing writes its blanks too.
TEST_F(BigNumberScreen, AGlyphCoversTheOneBeneathIt) {
  draw_glyph(con, 8, 7, 25);
  draw_glyph(con, 1, 7, 25);
  for (int r = 1; r <= 16; ++r) EXPECT_EQ(row_text(con.screen(), 6 + r, 25, 42), glyph_row(1, r)) << r;
  EXPECT_EQ(con.screen().cell(7, 24).ch, 'x');
  EXPECT_EQ(con.screen().cell(7, 43).ch, 'x');
}

}  // namespace
}  // namespace veldo::test
