#include "elements/siren.hpp"

namespace veldo {

namespace {

constexpr int kSweepHz = 5;
constexpr int kFallFrom = 500;
constexpr int kFallTo = 400;

void rise(Console& con, int low, int high, int divisor) {
  for (int f = low; f <= high; f += kSweepHz) con.play_tone(f, static_cast<double>(f) / divisor);
}

}  // namespace

void play_siren(Console& con, int low, int high, int rising_divisor, int falling_divisor) {
  rise(con, low, high, rising_divisor);
  for (int f = kFallFrom; f >= kFallTo; f -= kSweepHz) con.play_tone(f, static_cast<double>(f) / falling_divisor);
  rise(con, low, high, rising_divisor);
}

}  // namespace veldo
