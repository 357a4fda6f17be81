#include "program/workout_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/settings_match.hpp"

namespace veldo {
namespace {

using test::settings_are;
using Numbers = test::Workout;

struct ParseCase {
  const char* name;
  std::string row;  // 30 characters, as read back from the screen
  Numbers want;
};

class ParsePresetRow : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePresetRow, ReadsTheFixedWindows) {
  ASSERT_EQ(GetParam().row.size(), 30u);
  WorkoutSettings s;
  s.sets_total = 77;
  s.split_mark = "X";
  parse_preset_row(GetParam().row, s);
  EXPECT_TRUE(settings_are(s, GetParam().want));
  EXPECT_EQ(s.split_mark, "X");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParsePresetRow,
    ::testing::Values(ParseCase{"Row1", "   4     10     3     1    90 ", {4, 10, 3, 1, 90}},
                      ParseCase{"Row5", "   3     10     4     3    30 ", {3, 10, 4, 3, 30}},
                      // The marker left at position 2 ends the first window's number before its digit.
                      ParseCase{"MarkerAtPosition2", " \xFE 4     10     3     1    90 ", {0, 10, 3, 1, 90}},
                      // Blanks inside a window are skipped; the blanks between windows are never read.
                      ParseCase{"BlanksInsideAWindow",
                                "1 2 999"
                                "9 9 "
                                "99"
                                "1  2"
                                "xx"
                                "   3"
                                "??"
                                "1 0 "
                                "7",
                                {12, 99, 12, 3, 10}},
                      // A character that is neither a blank nor a digit ends the window's number.
                      ParseCase{"StopsAtOtherCharacters",
                                "  1x"
                                "222"
                                " 5-2"
                                "22"
                                "5.55"
                                "  "
                                "7a77"
                                "  "
                                "?9  "
                                " ",
                                {1, 5, 5, 7, 0}},
                      ParseCase{"FourDigitWindows",
                                "9999"
                                "000"
                                "1234"
                                "00"
                                "9012"
                                "00"
                                "9933"
                                "00"
                                "9999"
                                " ",
                                {9999, 1234, 9012, 9933, 9999}},
                      ParseCase{"NoDigitsAtAll", std::string(30, ' '), {0, 0, 0, 0, 0}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PresetTable, FiveRowsOf29CharactersAndTheEndMarker) {
  const Numbers want[] = {
      {4, 10, 3, 1, 90}, {3, 10, 3, 2, 60}, {3, 10, 4, 3, 60}, {3, 10, 3, 2, 30}, {3, 10, 4, 3, 30}};
  ASSERT_EQ(preset_table.size(), 6u);
  EXPECT_EQ(preset_table.back(), "?");
  EXPECT_EQ(preset_end_marker, "?");
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(preset_table[i].size(), 29u);
    // On the screen a row is followed by one blank of the row around it.
    WorkoutSettings s;
    parse_preset_row(std::string(preset_table[i]) + ' ', s);
    EXPECT_TRUE(settings_are(s, want[i]));
  }
}

TEST(CustomDefaults, LoadEveryFieldButSetsTotal) {
  WorkoutSettings s;
  s.sets_total = 4;
  s.split_mark = "\xFB";
  load_custom_defaults(s);
  EXPECT_TRUE(
      settings_are(s, {.sets = 3, .reps = 10, .power = 4, .ret = 2, .rest = 60, .split_mark = "X", .total = 4}));
  EXPECT_EQ(custom_maximum, 999);
}

// Only character 251 is a split: the empty mark between workouts reads as a normal set.
TEST(SetMode, OnlyTheSplitMarkIsSplit) {
  const struct {
    const char* mark;
    bool split;
  } cases[] = {{"X", false}, {"\xFB", true}, {"", false}, {"\xFB\xFB", false}};
  for (const auto& c : cases) {
    WorkoutSettings s;
    s.split_mark = c.mark;
    EXPECT_EQ(is_split(s), c.split) << '"' << c.mark << '"';
  }
  EXPECT_EQ(set_mode_mark(false), "X");
  EXPECT_EQ(set_mode_mark(true), "\xFB");
}

}  // namespace
}  // namespace veldo
