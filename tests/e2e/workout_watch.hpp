#pragma once
// Watching a workout's countdown on the built program's screen: when each count's glyph
// is first seen, and when the exercise phase follows, against the counts' one-second pace.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program_session.hpp"
#include "support/screen_match.hpp"

namespace veldo::test {

using Seconds = std::chrono::duration<double>;

// The time base, written out here rather than taken from the program: a tick is 65,536
// cycles of the 1,193,182 Hz timer chip and a tone step 2,048; a one-second count is 18
// ticks.
inline constexpr double kTick = 65536.0 / 1193182.0;
inline constexpr double kStep = 2048.0 / 1193182.0;
inline Seconds ticks(double n) { return Seconds(n * kTick); }
inline Seconds tone_steps(double n) { return Seconds(n * kStep); }
inline double ms(Seconds s) { return s.count() * 1e3; }

// A PC colour as the emulator shows it (no COLORTERM: the 16 ANSI colours).
inline VtermColour pc(int colour) { return expected_colour(terminal::ColorMode::Ansi16, colour); }

bool countdown_up(const VtermScreen& vt);

struct CountdownTimes {
  using Clock = std::chrono::steady_clock;
  std::vector<int> counts;  // the glyphs in the order they were seen
  std::optional<Clock::time_point> count_seen[10];
  std::optional<Clock::time_point> exercise;
};

// Watches from the countdown until `exercise_up` holds, noting when each count's glyph is
// first seen (yellow on red, at row 7, column 25). `on_count` runs as each new glyph is
// seen, with the screen free to change.
CountdownTimes watch_countdown(ProgramSession& p, const std::function<bool(const VtermScreen&)>& exercise_up,
                               const std::function<void(int)>& on_count = {});

// `got` lies `want` after `base`, within `tolerance`.
void expect_at(std::optional<CountdownTimes::Clock::time_point> got, CountdownTimes::Clock::time_point base,
               Seconds want, Seconds tolerance, const std::string& what);

// The counts 9 to 1, each once and in order; each at its time after count 8, the first on
// the tick grid; a siren's count once 24 of its tones (307 steps) have sounded; the
// exercise phase at the 27th tick after count 1, 171 ticks after count 8.
void expect_countdown_times(const CountdownTimes& seen, Seconds tolerance);

}  // namespace veldo::test
