#pragma once
// How every host sounds a tone of the tone generator, so that the terminal's sound output
// and the browser's page play alike.
#include <chrono>

namespace veldo {

// The program uses tones far above hearing (32000 and 32200 Hz) as timed gaps; everything
// from here up is exact silence, as on a loudspeaker that cannot reproduce it.
inline constexpr int kInaudibleHz = 20'000;
constexpr bool audible(int frequency) { return frequency > 0 && frequency < kInaudibleHz; }

// The square wave's level, of full scale: loud enough over a gym, with headroom left.
inline constexpr double kToneLevel = 0.2;

// A raised-cosine fade where sound meets silence, inside the tone (at most a quarter of it),
// so that no tone clicks and none changes its length.
inline constexpr std::chrono::microseconds kToneFade{1000};

}  // namespace veldo
