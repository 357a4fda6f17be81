// A short custom workout end to end: the built program from start-up to the quit prompt in
// a pseudo-terminal, its screens at the key moments and their times, and what it played,
// captured through ALSA's file plugin and measured against the cue table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_session.hpp"
#include "sound_capture.hpp"
#include "support/short_workout_cues.hpp"
#include "support/temp_dir.hpp"
#include "support/wave_analysis.hpp"
#include "workout_watch.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr double kSamplesPerStep = kStep * kRate;

// ---- driving the program ----

struct SoundCase {
  const char* name;
  bool captured;  // through the file plugin; otherwise no such device
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

struct ScreenTimes {
  CountdownTimes countdown;
  std::optional<Clock::time_point> return_colours, prompt;
};

// " SET ", the set number, "of ", the total, " -", the repetitions and "REPS ", each number
// with a blank on both sides.
bool exercise_up(const VtermScreen& vt) { return vt.row_text(2, 22, 24) == " SET  1 of  1  - 1 REPS "; }
bool prompt_up(const VtermScreen& vt) { return vt.row_text(14, 21, 34) == " F1 exits program SPACE continues "; }

// Sets the custom values with the digit keys, a group at a time, so that the keyboard
// queue never overflows; each group ends when its row shows the new value.
void set_short_workout(ProgramSession& p) {
  const CustomEdit edits[] = {
      {"244", 15, "  1 SETS"},
      {"2444444444", 16, "  1 REPS PER SET"},
      {"2444", 17, "  1 COUNT POWER (max 9)"},
      {"24", 18, "  1 COUNT RETURN (max 9)"},
  };
  p.apply_edits(edits);
  p.pty().with_screen([](const VtermScreen& vt) {
    // With one set there is no rest: the rest item stays; the split mark stays off.
    EXPECT_EQ(vt.row_text(14, 20, 33), "  X SPLIT Left & Right SIDES SEPR");
    EXPECT_EQ(vt.row_text(19, 20, 35), " 60 COUNT REST BETWEEN SETS (min 9)");
    EXPECT_EQ(vt.cell(18, 19).glyph, U'\u25A0');  // the marker
    EXPECT_EQ(vt.cell(17, 22).fg, pc(4));         // a changed value in red
  });
}

// Watches the countdown, the exercise phase, its return half and the quit prompt.
ScreenTimes watch_workout(ProgramSession& p) {
  ScreenTimes seen;
  seen.countdown = watch_countdown(p, exercise_up);
  if (!seen.countdown.exercise) return seen;
  // Repetition 1 as 001, white on red; yellow on green once the power count has passed.
  p.pty().with_screen([](const VtermScreen& vt) {
    EXPECT_EQ(glyph_on(vt, 6, 13), 10);
    EXPECT_EQ(glyph_on(vt, 6, 31), 10);
    EXPECT_EQ(glyph_on(vt, 6, 49), 1);
    EXPECT_EQ(solid_colour(vt.cell(6, 54)), pc(15));  // a block of the 1
    EXPECT_EQ(solid_colour(vt.cell(6, 49)), pc(4));   // a blank beside it
  });
  if (p.wait_screen([](const VtermScreen& vt) {
        return solid_colour(vt.cell(6, 49)) == pc(2) && solid_colour(vt.cell(6, 54)) == pc(14);
      })) {
    seen.return_colours = Clock::now();
  }
  if (p.wait_screen(prompt_up)) seen.prompt = Clock::now();
  return seen;
}

// The screens' times: polled every 2 ms, through the emulator's pump, on a loaded machine.
void expect_screen_times(const ScreenTimes& seen) {
  const Seconds tolerance = 60ms;
  expect_countdown_times(seen.countdown, tolerance);
  if (!seen.countdown.count_seen[8]) return;
  const auto base = *seen.countdown.count_seen[8];
  expect_at(seen.return_colours, base, ticks(189), tolerance, "return half");
  // The prompt comes once 24 tones of the set-end siren (329 steps) have sounded.
  expect_at(seen.prompt, base, ticks(225) + tone_steps(329), tolerance, "quit prompt");
}

// ---- the capture ----

constexpr std::size_t kMinGap = kRate / 1000;  // 1 ms of exact zeros parts two cues

// Every cue is in the file: the last siren whole, with silence after it.
bool capture_complete(const std::filesystem::path& file) {
  const std::vector<std::int16_t> x = read_samples(file);
  const std::vector<Stretch> cues = cues_in(x, kMinGap);
  if (cues.size() != short_workout_cues().size()) return false;
  const double want = total_steps(set_end_siren()) * kSamplesPerStep;
  return static_cast<double>(cues.back().samples()) >= want - 96 && x.size() > cues.back().last + kMinGap;
}

// One cue as measured, for the report.
struct Measured {
  double length_ms = 0;
  double first_hz = 0;
  double last_hz = 0;
  double worst_error = 0;  // the largest relative frequency error of its tones
};

void expect_capture_matches_the_cue_table(const std::filesystem::path& file) {
  const std::vector<std::int16_t> x = read_samples(file);
  const std::span<const std::int16_t> xs(x);
  const std::vector<Stretch> cues = cues_in(x, kMinGap);
  const std::vector<ExpectedCue> plans = short_workout_cues();
  std::ostringstream found;
  for (const Stretch& c : cues) found << " [" << c.first << ", " << c.last << "]";
  ASSERT_EQ(cues.size(), plans.size()) << "cues at samples" << found.str();

  std::vector<Measured> measured(cues.size());
  for (std::size_t k = 0; k < cues.size(); ++k) {
    const Stretch& cue = cues[k];
    const ExpectedCue& plan = plans[k];
    SCOPED_TRACE(plan.name);
    Measured& m = measured[k];

    // Its length, within 2 ms.
    const double want = total_steps(plan.tones) * kSamplesPerStep;
    m.length_ms = 1e3 * static_cast<double>(cue.samples()) / kRate;
    EXPECT_NEAR(static_cast<double>(cue.samples()), want, 2.0 * kRate / 1000);

    // Each tone's frequency, by interpolated zero crossings inside where the table puts it.
    double at = 0;
    for (std::size_t t = 0; t < plan.tones.size(); ++t) {
      const Tone& tone = plan.tones[t];
      const auto b = cue.first + static_cast<std::size_t>(std::lround(at * kSamplesPerStep)) + 4;
      const auto e = cue.first + static_cast<std::size_t>(std::lround((at + tone.steps) * kSamplesPerStep)) - 4;
      at += tone.steps;
      const std::optional<double> f = frequency_of(xs, b, e, kRate);
      ASSERT_TRUE(f.has_value()) << "tone " << t << " (" << tone.hz << " Hz) has no period";
      const double error = std::fabs(*f - tone.hz) / tone.hz;
      m.worst_error = std::max(m.worst_error, error);
      if (t == 0) m.first_hz = *f;
      m.last_hz = *f;
      EXPECT_LT(error, 0.005) << "tone " << t << ": " << *f << " Hz, want " << tone.hz;
    }
  }

  std::cout << "captured cues (length, first and last tone, worst error):\n";
  for (std::size_t k = 0; k < cues.size(); ++k) {
    const Measured& m = measured[k];
    std::cout << "  " << std::left << std::setw(18) << plans[k].name << std::right << std::fixed << std::setprecision(1)
              << std::setw(7) << m.length_ms << " ms " << std::setw(7) << m.first_hz << " Hz .. " << std::setw(7)
              << m.last_hz << " Hz  " << std::setprecision(3) << 100 * m.worst_error << " %\n";
  }
}

std::size_t total_tones() {
  std::size_t n = 0;
  for (const ExpectedCue& cue : short_workout_cues()) n += cue.tones.size();
  return n;
}

// When each tone was heard. The sound is written ahead of time and the file plugin holds
// back a buffer, so the file's growth no longer tells; the program's own report does: each
// tone's first sample against the model time at which the program played it, whose counts
// the screen times above check.
void expect_every_tone_heard_at_its_time(const std::filesystem::path& file, std::size_t tones) {
  std::ifstream in(file);
  std::map<std::string, long long> report;
  for (std::string key; in >> key;) {
    std::string value;
    in >> value;
    if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) {
      report[key] = std::stoll(value);
    }
  }
  ASSERT_TRUE(report.count("tones_timed")) << "no sound report in " << file;
  EXPECT_EQ(report["tones_timed"], static_cast<long long>(tones));
  EXPECT_EQ(report["tones_cut"], 0);
  const long long latency = report["configured_latency_us"];
  // To the sample: tone edges and the stream's start each fall on the nearest one.
  EXPECT_GE(report["latency_min_us"], latency - 21) << "a tone was heard early";
  EXPECT_LE(report["latency_max_us"], latency + 20'000) << "a tone was heard late";
  std::cout << "tone latency: " << report["latency_min_us"] << " to " << report["latency_max_us"] << " us, mean "
            << report["latency_mean_us"] << " us\n";
}

class ShortCustomWorkout : public ::testing::TestWithParam<SoundCase> {};

TEST_P(ShortCustomWorkout, FromStartUpToTheQuitPromptAndOut) {
  const SoundCase c = GetParam();
  test::TempDir dir;
  const std::filesystem::path capture = dir.path() / "capture.raw";
  const std::filesystem::path report = dir.path() / "sound.txt";
  Launch launch;
  launch.env.emplace_back("VELDO_AUDIO_DEVICE",
                          c.captured ? "file:FILE=" + capture.string() + ",FORMAT=raw" : "veldo_no_such_device");
  launch.env.emplace_back("VELDO_SOUND_REPORT", report.string());
  ProgramSession p(launch);

  std::string why;
  ASSERT_TRUE(p.open_custom_settings(&why)) << why;
  set_short_workout(p);
  if (HasFatalFailure()) return;
  p.pty().type(" ");
  const ScreenTimes seen = watch_workout(p);
  expect_screen_times(seen);
  ASSERT_TRUE(seen.prompt.has_value()) << p.pty().row_text(14);
  p.pty().with_screen([](const VtermScreen& vt) {
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_row(), 14);
    EXPECT_EQ(vt.cursor_column(), 20);
  });

  if (c.captured) {
    // The set-end siren goes on from the tone queue under the prompt; it is heard whole
    // before the program is ended.
    const auto deadline = Clock::now() + kScreenDeadline;
    while (!capture_complete(capture) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }
  p.pty().type("\\");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_TRUE(same_modes(p.modes(), p.modes_before()));
  EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }));

  // Nothing of ALSA's on the screen; one line after the end when there was no device.
  const std::string shown = p.pty().written();
  EXPECT_EQ(shown.find("ALSA"), std::string::npos);
  EXPECT_EQ(shown.find("snd_"), std::string::npos);
  if (c.captured) {
    EXPECT_EQ(p.err(), "");
    expect_capture_matches_the_cue_table(capture);
    expect_every_tone_heard_at_its_time(report, total_tones());
  } else {
    EXPECT_EQ(p.err(), "veldo: no sound device was available; the workout ran silently\n");
    EXPECT_FALSE(std::filesystem::exists(capture));
  }
}

INSTANTIATE_TEST_SUITE_P(Sound, ShortCustomWorkout,
                         ::testing::Values(SoundCase{"Captured", true}, SoundCase{"NoDevice", false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace veldo::test
