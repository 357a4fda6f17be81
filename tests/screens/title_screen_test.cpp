/*
 * Follows the title from its first word to the introduction: the banner's shape, the finished
 * picture, the timing of each step and the effect of keys. Five pauses draw the title piece by
 * piece, then a timer of 91 ticks leads on, 217 ticks after the start if no key is pressed.
 * Observers set before the run look at the screen at given moments, while the recorded entries
 * give the exact time at which each point was reached. A key can cut a pause short but not the
 * timer's wait, and F1 leaves from either.
 */
#include "screens/title_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

constexpr char kBlock = '\xDB';

// Columns count from 1, and length is that of the whole string with its leading blanks. In each
// row of the table the last block stands at the end of the string, so there are no trailing
// blanks.
struct BannerRow {
  int row, length, first_block, last_block;
};
const BannerRow kBannerRows[] = {
    {9, 69, 11, 69},  {10, 69, 11, 69}, {11, 64, 17, 64}, {12, 64, 17, 64}, {13, 64, 17, 64},
    {14, 64, 17, 64}, {15, 64, 17, 64}, {16, 46, 33, 46}, {17, 68, 12, 68},
};

TEST(TitleBanner, NineRowsOfBlocksWithinTheirColumns) {
  ASSERT_EQ(title_banner.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    const BannerRow& want = kBannerRows[i];
    const std::string_view text = title_banner[i];
    SCOPED_TRACE(want.row);
    EXPECT_EQ(static_cast<int>(text.size()), want.length);
    // Finding no other character means that the row holds nothing but blanks and blocks.
    EXPECT_EQ(text.find_first_not_of(std::string(" ") + kBlock), std::string_view::npos);
    // The string is drawn from column 1, so a position counted from 0 becomes a column by adding
    // 1.
    EXPECT_EQ(static_cast<int>(text.find(kBlock)) + 1, want.first_block);
    EXPECT_EQ(static_cast<int>(text.rfind(kBlock)) + 1, want.last_block);
  }
}

const std::string kArrow = "\x11\xC4\xC4\x10";

// The title with everything drawn, before the 5-second wait ends.
std::vector<Span> finished_title() {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < title_banner.size(); ++i)
    spans.push_back({9 + static_cast<int>(i), 1, std::string(title_banner[i]), 15, 4});
  spans.push_back({19, 32, "AN EXERCISE TIMER", 7, 4});
  spans.push_back({20, 37, "Ver  1.0", 7, 4});
  // The arrows lie on the banner's second row, screen row 10, and must be painted after it.
  // Foreground 30 is 14 plus 16, the blinking form of colour 14.
  spans.push_back({10, 35, kArrow, 30, 4});
  spans.push_back({10, 41, kArrow, 30, 4});
  return spans;
}

TEST(TitleScreen, FinishedScreenCellByCell) {
  SimRun run;
  std::optional<Screen> shown;
  // At 9 seconds the arrows, due at tick 126 or about 6.92 seconds, are drawn and the timer, due
  // at about 11.92, has not fired.
  run.host.observe(at_seconds(9), [&](const SimHost& h) { shown = h.screen(); });
  run.host.stop_at(at_seconds(10));
  run.run_until();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(screen_matches(*shown, 15, 4, finished_title()));
  EXPECT_FALSE(shown->cursor().visible);
}

bool on_introduction(const Screen& s) { return row_text(s, 1, 1, 10) == "The author"; }
// Columns 32 to 48 are the 17 cells of the full subtitle, so a shorter stage comes back padded
// with blanks.
std::string subtitle(const Screen& s) { return row_text(s, 19, 32, 48); }
bool version_shown(const Screen& s) { return row_text(s, 20, 37, 44) == "Ver  1.0"; }
bool arrows_shown(const Screen& s) { return row_text(s, 10, 35, 38) == kArrow && row_text(s, 10, 41, 44) == kArrow; }

// With introduction set, the title is gone and the other fields are not compared.
struct Moment {
  double at;
  std::string subtitle;
  bool version, arrows, introduction;
};

// What shows at a moment of a run; no key when `keys` is empty.
void expect_moments(const std::vector<Moment>& moments, const std::vector<TimedPress>& keys = {}) {
  // Makes a fresh run for each call. The observers are set before the run starts and fire during
  // it, and the stop at 14 seconds lies after the latest moment the tests ask for.
  SimRun run;
  for (const TimedPress& k : keys) run.host.press(k.at, k.press);
  for (const Moment& m : moments)
    run.host.observe(at_seconds(m.at), [m](const SimHost& h) {
      SCOPED_TRACE(m.at);
      const Screen& s = h.screen();
      EXPECT_EQ(on_introduction(s), m.introduction);
      if (m.introduction) return;
      EXPECT_EQ(subtitle(s), m.subtitle);
      EXPECT_EQ(version_shown(s), m.version);
      EXPECT_EQ(arrows_shown(s), m.arrows);
    });
  run.host.stop_at(at_seconds(14));
  run.run_until();
}

// Padded to 17 characters to match what subtitle returns.
const std::string kAn = "AN               ", kExercise = "AN EXERCISE      ", kTimer = "AN EXERCISE TIMER";

TEST(TitleScreen, SevenSecondsOfPausesThenFiveOfWaiting) {
  // 1 second is 18 ticks (0.989 s), 2 seconds 36; the timer's 5 seconds are 91 ticks.
  expect_moments({
      {0.0, kAn, false, false, false},
      {0.95, kAn, false, false, false},
      {1.0, kExercise, false, false, false},
      {1.95, kExercise, false, false, false},
      {2.0, kTimer, false, false, false},
      {2.95, kTimer, false, false, false},
      {3.0, kTimer, true, false, false},
      {6.9, kTimer, true, false, false},
      {6.95, kTimer, true, true, false},
      {11.9, kTimer, true, true, false},
      {11.95, "", false, false, true},
  });
  SimRun run;
  run.host.stop_at(at_seconds(14));
  run.run_until();
  const Entry* closing = run.last(GraphPoint::TitleClosingSteps);
  const Entry* intro = run.last(GraphPoint::IntroductionScreen);
  ASSERT_TRUE(closing && intro);
  // The sum is 217 ticks, about 11.92 seconds, which is why the moments above change between 11.9
  // and 11.95. The closing steps take no simulated time, so the introduction is entered at the
  // same instant.
  EXPECT_EQ(closing->at, at_ticks(18 + 18 + 18 + 36 + 36 + 91));
  EXPECT_EQ(intro->at, closing->at);
  EXPECT_EQ(run.con.timer_state(), Console::SourceState::Off);
}

TEST(TitleScreen, AKeyEndsThePauseButAWaitingKeyDoesNot) {
  // The key ends the first pause at 0.5 s and stays in the buffer, so the second pause
  // runs its full 18 ticks from there.
  expect_moments(
      {
          {0.45, kAn, false, false, false},
          {0.55, kExercise, false, false, false},
          {1.42, kExercise, false, false, false},
          {1.5, kTimer, false, false, false},
      },
      {{at_seconds(0.5), key('a')}});
}

TEST(TitleScreen, AKeyAlreadyWaitingDoesNotShortenTheFirstPause) {
  // The key is in the buffer before the pause begins, and the pause still lasts its full 18 ticks,
  // about 0.989 seconds.
  expect_moments({{0.95, kAn, false, false, false}, {1.0, kExercise, false, false, false}}, {{Cycles{0}, key('a')}});
}

TEST(TitleScreen, KeysDuringTheWaitDoNotShortenIt) {
  SimRun run;
  // The pauses are over at about 6.92 seconds, so these keys arrive while the timer runs. The time
  // expected below is the same 217 ticks as in a run without keys.
  type_keys(run.host, at_seconds(8), {key('a'), space(), shift_alone(), down_arrow()}, 1.0);
  run.host.stop_at(at_seconds(14));
  run.run_until();
  const Entry* intro = run.last(GraphPoint::IntroductionScreen);
  ASSERT_TRUE(intro);
  EXPECT_EQ(intro->at, at_ticks(217));
}

TEST(TitleScreen, KeysTypedOnTheTitleNeverReachTheIntroduction) {
  SimRun run;
  // SPACE would leave the introduction at once if any of them got through.
  // Each press in a pause ends it, so the title is done by 4.5 + 5 seconds.
  for (double t : {0.0, 0.5, 3.0, 4.5, 6.0, 8.0}) run.host.press(at_seconds(t), space());
  run.host.press(at_seconds(1.7), backslash());
  EXPECT_FALSE(run.run_until());
  ASSERT_TRUE(run.last(GraphPoint::IntroductionScreen));
  // The introduction has to come after the last press, or the test would not show that typed keys
  // were dropped before it.
  EXPECT_GT(run.last(GraphPoint::IntroductionScreen)->at, at_seconds(8.0));
  ASSERT_TRUE(run.stopped);
  EXPECT_EQ(run.stopped->why, SimStop::Why::Starved);
  EXPECT_EQ(run.point_list().back(), GraphPoint::IntroductionScreen);
  EXPECT_EQ(run.con.keys_waiting(), 0u);
  EXPECT_TRUE(on_introduction(run.screen()));
}

struct F1Case {
  const char* when;
  Cycles at;
  bool after_introduction;
};

TEST(TitleScreen, F1AtAnyMomentLeadsToThePresetsWithoutAQuestion) {
  // At tick 217 F1 and the timer fall on the same instant, and F1 must win: the introduction is
  // not entered. By 13 seconds it has been, so that case expects it once in the list.
  const F1Case cases[] = {
      {"first pause", at_seconds(0.05), false},
      {"second pause", at_seconds(1.5), false},
      {"third pause", at_seconds(2.5), false},
      {"version pause", at_seconds(4.0), false},
      {"blink pause", at_seconds(6.0), false},
      {"five-second wait", at_seconds(9.0), false},
      {"the moment the timer fires", at_ticks(217), false},
      {"introduction waiting", at_seconds(13.0), true},
  };
  for (const F1Case& c : cases) {
    SCOPED_TRACE(c.when);
    SimRun run;
    run.host.press(c.at, f1());
    run.host.observe(at_seconds(20), [](const SimHost&) {});  // time goes on past the title
    EXPECT_FALSE(run.run_until());
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.stopped->why, SimStop::Why::Starved);
    const std::vector<GraphPoint> points = run.point_list();
    ASSERT_GE(points.size(), 2u);
    // Whatever came before, the route must end with the quit prompt and then the presets. A title
    // timer still alive after F1 would fire before 20 seconds and add further points.
    EXPECT_EQ(points[points.size() - 2], GraphPoint::QuitPrompt);
    EXPECT_EQ(points.back(), GraphPoint::PresetSelection);
    EXPECT_EQ(std::count(points.begin(), points.end(), GraphPoint::QuitPrompt), 1);
    EXPECT_EQ(std::count(points.begin(), points.end(), GraphPoint::IntroductionScreen), c.after_introduction ? 1 : 0);
    // Entered at the time of the press itself, so the prompt on the way neither waited nor asked.
    EXPECT_EQ(run.last(GraphPoint::PresetSelection)->at, c.at);
    EXPECT_EQ(row_text(run.screen(), 1, 1, 15), "Pre-set Choices");
  }
}

}  // namespace
}  // namespace veldo::test
