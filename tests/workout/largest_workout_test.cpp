// The largest workouts the custom settings screen lets a user build, 999 sets (1000 when
// split) of 999 repetitions, power and return 9, rest 999, simulated to the quit prompt:
// thousands of virtual hours, checked as they go and never kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// About a minute each in an optimised build; unoptimised or under the sanitizers the same
// hours take tens of minutes.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTooSlowHere = true;
#else
constexpr bool kTooSlowHere = false;
#endif

constexpr int kMost = 999;
constexpr int kMostCount = 9;

// What print_number writes: a blank, the digits, a blank.
std::string number_text(int n) { return " " + std::to_string(n) + " "; }

// The exercise heading from column 22, the F1 caption and " exits " included.
std::string heading(int set, int total, bool split) {
  return " SET " + number_text(set) + "of " + number_text(total) + " -" + number_text(kMost) + "REPS " +
         (split ? "* 2" : "") + " F1" + " exits ";
}

// The completion line from column 3.
std::string completion_line(int set, int total, bool split) {
  return "Completed" + number_text(set) + "of" + number_text(total) + "sets (" + number_text(kMost) + "reps " +
         (split ? "* 2" : "") + "  -" + number_text(kMostCount) + " / " + number_text(kMostCount) + ")";
}

const std::string kRestHeading = "  999  SECOND REST  F1 exits ";

std::string text_at(const Screen& screen, int row, int column, const std::string& like) {
  return row_text(screen, row, column, column + static_cast<int>(like.size()) - 1);
}

// Keeps the first few failures of millions of checks, and counts the rest.
struct Findings {
  std::vector<std::string> first;
  long count = 0;
  void expect(bool ok, const std::function<std::string()>& what) {
    if (ok) return;
    if (++count <= 10) first.push_back(what());
  }
};

// The keys that build the largest workout on the custom settings screen: every value
// pushed past its upper limit, which holds it there.
std::vector<KeyPress> largest_workout_keys(bool split) {
  const KeyPress right = scan(scan::kRight);
  std::vector<KeyPress> keys = {esc()};
  if (split) keys.push_back(right);  // the split mark toggles
  for (const int presses : {kMost + 10, kMost + 10, kMostCount + 3, kMostCount + 3, kMost + 10}) {
    keys.push_back(down_arrow());
    keys = joined(keys, repeated(right, presses));
  }
  keys.push_back(space());
  return keys;
}

struct LargestCase {
  const char* name;
  bool split;
  int sets_run;  // after the split adjustment of an odd total
  // Written out for the last sets, as the screens show them.
  const char* last_heading;
  const char* last_completion_line;
};

void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

class LargestWorkout : public testing::TestWithParam<LargestCase> {};

TEST_P(LargestWorkout, RunsToTheQuitPromptCheckedAsItGoes) {
  if (kTooSlowHere) GTEST_SKIP() << "thousands of virtual hours: run in an optimised build without sanitizers";
  const LargestCase& c = GetParam();
  SimRun run;
  run.keep_trace = false;
  run.host.keep_shown_screen(false);
  // F1 on the title leads to the preset selection screen; the keys come 1 ms apart, far
  // quicker than a hand, but each is read before the next arrives.
  run.host.press(at_seconds(0.1), f1());
  type_keys(run.host, at_seconds(0.5), largest_workout_keys(c.split), 0.001);

  Findings findings;
  bool in_workout = false;
  int countdowns = 0, exercise_phases = 0, rests = 0, set_ends = 0;
  long repetitions = 0;
  std::int16_t last_set = 0;
  std::string last_heading, last_completion_line;
  ContinueAt previous{GraphPoint::TitleScreen};
  const auto count_tones = [&run](Cue cue) { return static_cast<int>(count_cue(run.host.tones(), cue)); };
  run.on_entry = [&](const ContinueAt& to, const ProgramState& p) {
    const ProgramWideValues& v = p.values;
    const WorkoutSettings& s = v.settings;
    const Screen& screen = run.con.screen();
    const auto at = [&] { return " at set " + std::to_string(v.set_number); };
    if (to.to == GraphPoint::CountdownStart && previous.to == GraphPoint::CustomSettings) {
      in_workout = true;
      findings.expect(s.sets_remaining == kMost && s.sets_total == kMost && s.reps_per_set == kMost &&
                          s.power_count == kMostCount && s.return_count == kMostCount && s.rest_count == kMost,
                      [] { return std::string("the custom screen did not hold every value at its limit"); });
    }
    if (!in_workout) {
      previous = to;
      return;
    }
    switch (to.to) {
      case GraphPoint::CountdownCount:
        if (to.arg != 9) break;
        ++countdowns;
        // Normal: each countdown starts the next set; split: each set number twice.
        findings.expect(v.set_number == (c.split ? (countdowns + 1) / 2 : countdowns),
                        [&] { return "countdown " + std::to_string(countdowns) + at(); });
        findings.expect(s.sets_total == c.sets_run,
                        [&] { return "sets_total " + std::to_string(s.sets_total) + at(); });
        findings.expect(v.set_number + s.sets_remaining == s.sets_total + 1,
                        [&] { return "sets_remaining " + std::to_string(s.sets_remaining) + at(); });
        findings.expect(v.second_side == (c.split && countdowns % 2 == 0), [&] { return "second_side" + at(); });
        break;
      case GraphPoint::ExercisePhase: {
        ++exercise_phases;
        // Every set-number beep is queued, 999 of them through a queue of 38 at the end.
        const int beeps = count_tones(kSetNumberBeep);
        findings.expect(beeps == v.set_number, [&] { return std::to_string(beeps) + " set-number beeps" + at(); });
        run.host.forget_tones();
        break;
      }
      case GraphPoint::RepetitionStart:
        ++repetitions;
        findings.expect(to.arg == (previous.to == GraphPoint::ExercisePhase ? 1 : previous.arg + 1),
                        [&] { return "repetition " + std::to_string(to.arg) + at(); });
        if (to.arg == 1) {  // the phase's start has drawn the heading
          const std::string want = heading(v.set_number, s.sets_total, c.split);
          last_heading = text_at(screen, 2, 22, want);
          findings.expect(last_heading == want, [&] { return "heading \"" + last_heading + "\"" + at(); });
        }
        break;
      case GraphPoint::SetEnd: {
        ++set_ends;
        findings.expect(previous.to == GraphPoint::RepetitionEnd && previous.arg == kMost,
                        [&] { return "set end after repetition " + std::to_string(previous.arg) + at(); });
        findings.expect(big_number_at(screen, kMost, 6, 13), [&] { return "repetition 999 not shown" + at(); });
        // Every power count beeps and every return count but the silent last one buzzes;
        // the high beep marks the power counts of repetitions 5, 9, 13 and 17.
        const int power = count_tones(kPowerBeep), high = count_tones(kHighBeep), buzzes = count_tones(kReturnBuzz);
        findings.expect(power == (kMost - 4) * kMostCount && high == 4 * kMostCount && buzzes == kMost * kMostCount &&
                            power + high + buzzes == static_cast<int>(run.host.tones().size()),
                        [&] {
                          return "tones " + std::to_string(power) + " / " + std::to_string(high) + " / " +
                                 std::to_string(buzzes) + " of " + std::to_string(run.host.tones().size()) + at();
                        });
        run.host.forget_tones();
        break;
      }
      case GraphPoint::RestCount: {
        if (to.arg != kMost) break;
        ++rests;
        const std::string want = completion_line(v.set_number, s.sets_total, c.split);
        last_completion_line = text_at(screen, 25, 3, want);
        findings.expect(last_completion_line == want,
                        [&] { return "completion line \"" + last_completion_line + "\"" + at(); });
        const std::string rest_heading = text_at(screen, 2, 3, kRestHeading);
        findings.expect(rest_heading == kRestHeading, [&] { return "rest heading \"" + rest_heading + "\"" + at(); });
        break;
      }
      case GraphPoint::RestEnd:
        findings.expect(big_number_at(screen, 10, 7, 11), [&] { return "rest count 010 not shown" + at(); });
        run.host.forget_tones();
        break;
      case GraphPoint::QuitPrompt:
        in_workout = false;
        last_set = v.set_number;
        break;
      default: break;
    }
    previous = to;
  };

  EXPECT_FALSE(run.run_until());
  EXPECT_FALSE(run.status.has_value());
  // The workout has ended at the quit prompt, which waits for its answer.
  ASSERT_TRUE(run.stopped.has_value());
  EXPECT_EQ(run.stopped->why, SimStop::Why::Starved);
  EXPECT_EQ(previous.to, GraphPoint::QuitPrompt);
  EXPECT_EQ(row_text(run.con.screen(), 14, 21, 54), " F1 exits program SPACE continues ");
  EXPECT_EQ(findings.count, 0) << testing::PrintToString(findings.first);

  EXPECT_EQ(last_set, c.sets_run);
  EXPECT_EQ(countdowns, c.sets_run * (c.split ? 2 : 1));
  EXPECT_EQ(exercise_phases, countdowns);
  EXPECT_EQ(set_ends, exercise_phases);
  EXPECT_EQ(repetitions, static_cast<long>(exercise_phases) * kMost);
  EXPECT_EQ(rests, c.sets_run - 1);
  EXPECT_EQ(last_heading, c.last_heading);
  EXPECT_EQ(last_completion_line, c.last_completion_line);
  std::cout << c.name << ": " << seconds_of(run.host.time()) / 3600 << " virtual hours\n";
}

INSTANTIATE_TEST_SUITE_P(
    Custom, LargestWorkout,
    testing::Values(LargestCase{"normal", false, 999, " SET  999 of  999  - 999 REPS  F1 exits ",
                                "Completed 998 of 999 sets ( 999 reps   - 9  /  9 )"},
                    LargestCase{"split", true, 1000, " SET  1000 of  1000  - 999 REPS * 2 F1 exits ",
                                "Completed 999 of 1000 sets ( 999 reps * 2  - 9  /  9 )"}),
    [](const testing::TestParamInfo<LargestCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace veldo::test
