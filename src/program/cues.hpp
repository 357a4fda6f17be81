#pragma once
// The tones of the workout, each named once: a change of pitch or length is made here.
#include "console/console.hpp"
#include "console/tone_sound.hpp"

namespace veldo {

// One tone: a frequency in hertz and a length in ticks.
struct Cue {
  int frequency;
  double ticks;
};

inline constexpr Cue kSetNumberBeep{2200, 5};  // once per set number, at the countdown's first count
inline constexpr Cue kSetNumberGap{32200, 3};  // after each set-number beep
inline constexpr Cue kPowerBeep{1100, 5};      // each count of the power movement
inline constexpr Cue kHighBeep{3000, 5};       // the power beep of repetitions 5, 9, 13 and 17
inline constexpr Cue kReturnBuzz{70, 5};       // each count of the return movement but its last
inline constexpr Cue kRestBeep{3200, 3};       // once per ten seconds left, at the rest's tens
inline constexpr Cue kRestGap{32000, 3};       // after each rest beep

// The gaps are silent by being out of hearing, not by being absent: they keep the beeps apart.
static_assert(!audible(kSetNumberGap.frequency) && !audible(kRestGap.frequency));

// A siren sweeps up over its bounds, down over the fixed fall, and up again; each tone lasts
// its frequency divided by its sweep's divisor, in ticks.
struct Siren {
  int low;
  int high;
  int rising_divisor;
  int falling_divisor;
};

inline constexpr Siren kCountdownSiren{800, 900, 2000, 3000};  // counts 3, 2 and 1
inline constexpr Siren kSetEndSiren{400, 500, 1000, 2000};     // the end of every set

// Every siren falls over this range, whatever its bounds, in steps of kSirenStepHz.
inline constexpr int kSirenFallFrom = 500;
inline constexpr int kSirenFallTo = 400;
inline constexpr int kSirenStepHz = 5;

inline void play_cue(Console& con, Cue cue) { con.play_tone(cue.frequency, cue.ticks); }

}  // namespace veldo
