/*
 * Plays a siren as a run of short stepped tones, with the same rise before and after the fall.
 */
#include "elements/siren.hpp"

namespace veldo {

namespace {

void rise(Console& con, const Siren& s) {
  // The cast keeps the fraction: 800 / 2000 must give 0.4 ticks, not 0.
  for (int f = s.low; f <= s.high; f += kSirenStepHz) con.play_tone(f, static_cast<double>(f) / s.rising_divisor);
}

}  // namespace

void play_siren(Console& con, const Siren& siren) {
  rise(con, siren);
  for (int f = kSirenFallFrom; f >= kSirenFallTo; f -= kSirenStepHz)
    con.play_tone(f, static_cast<double>(f) / siren.falling_divisor);
  rise(con, siren);
}

}  // namespace veldo
