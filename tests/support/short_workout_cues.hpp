#pragma once
// The cue table of the short custom workout (1 set, 1 repetition, power 1, return 1): what
// it plays, cue by cue, and when each cue starts after the one before. The terminal's
// end-to-end test measures its captured sound against it; the browser test the tones its
// page schedules (through cue_table_json).
#include <vector>

namespace veldo::test {

struct Tone {
  int hz;
  int steps;
};

// A siren: a sweep up from `low` to `high`, down from 500 to 400 Hz, and up again, 5 Hz a
// tone, with each tone's length in steps as the cue table gives it.
template <class RisingSteps, class FallingSteps>
inline std::vector<Tone> siren(int low, int high, RisingSteps rising, FallingSteps falling) {
  std::vector<Tone> tones;
  for (int f = low; f <= high; f += 5) tones.push_back({f, rising(f)});
  for (int f = 500; f >= 400; f -= 5) tones.push_back({f, falling(f)});
  for (int f = low; f <= high; f += 5) tones.push_back({f, rising(f)});
  return tones;
}

inline std::vector<Tone> countdown_siren() {
  return siren(
      800, 900, [](int f) { return f <= 860 ? 13 : 15; }, [](int f) { return f >= 480 ? 6 : 4; });
}

inline std::vector<Tone> set_end_siren() {
  return siren(
      400, 500, [](int f) { return f <= 430   ? 13
                                   : f <= 475 ? 15
                                              : 16; },
      [](int f) { return f == 500   ? 9
                         : f >= 410 ? 7
                                    : 6; });
}

inline int total_steps(const std::vector<Tone>& tones) {
  int n = 0;
  for (const Tone& t : tones) n += t.steps;
  return n;
}

struct ExpectedCue {
  const char* name;
  std::vector<Tone> tones;
  // When it starts after the cue before it, in ticks.
  double after_min;
  double after_max;
};

// Sets 1, repetitions 1, power 1, return 1: the set-number beep at the first count, the
// sirens of counts 3, 2 and 1, one power beep, one buzz, and the set-end siren. The first
// count starts when SPACE is read, off the tick grid, and lasts 17 to 18 ticks; a siren's
// count is drawn once 24 of its tones have sounded (307 steps), and the next count comes a
// count later, at the 27th tick; the exercise phase begins there too, and its firings follow
// one count apart.
inline std::vector<ExpectedCue> short_workout_cues() {
  return {
      {"set-number beep", {{2200, 165}}, 0, 0},        {"siren of count 3", countdown_siren(), 107, 108},
      {"siren of count 2", countdown_siren(), 27, 27}, {"siren of count 1", countdown_siren(), 27, 27},
      {"power beep", {{1100, 165}}, 45, 45},           {"return buzz", {{70, 165}}, 18, 18},
      {"set-end siren", set_end_siren(), 18, 18},
  };
}

}  // namespace veldo::test
