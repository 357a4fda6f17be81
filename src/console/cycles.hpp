#pragma once
// Model time is counted in cycles of the PC timer chip (1,193,182 Hz). A clock tick is
// exactly 65,536 cycles and a tone step exactly 2,048, so no rounding can accumulate.
#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>

namespace veldo {

class Cycles {
 public:
  constexpr Cycles() = default;
  constexpr explicit Cycles(std::int64_t n) : n_(n) {}
  constexpr std::int64_t count() const { return n_; }
  static constexpr Cycles max() { return Cycles{std::numeric_limits<std::int64_t>::max()}; }

  constexpr auto operator<=>(const Cycles&) const = default;
  constexpr Cycles operator+(Cycles o) const { return Cycles{n_ + o.n_}; }
  constexpr Cycles operator-(Cycles o) const { return Cycles{n_ - o.n_}; }
  constexpr Cycles& operator+=(Cycles o) {
    n_ += o.n_;
    return *this;
  }
  constexpr Cycles& operator-=(Cycles o) {
    n_ -= o.n_;
    return *this;
  }
  constexpr Cycles operator*(std::int64_t k) const { return Cycles{n_ * k}; }

 private:
  std::int64_t n_ = 0;
};

inline constexpr std::int64_t kCyclesPerSecond = 1'193'182;
inline constexpr std::int64_t kCyclesPerTick = 65'536;
inline constexpr std::int64_t kCyclesPerToneStep = 2'048;
inline constexpr std::int64_t kToneStepsPerTick = kCyclesPerTick / kCyclesPerToneStep;  // 32

constexpr Cycles tick_start(std::int64_t tick) { return Cycles{tick * kCyclesPerTick}; }
constexpr Cycles tone_steps(std::int64_t n) { return Cycles{n * kCyclesPerToneStep}; }

// Index of the first grid tick strictly after `t`: a count of ticks that starts at `t`
// sees its first tick there, within one tick period.
constexpr std::int64_t first_tick_after(Cycles t) { return t.count() / kCyclesPerTick + 1; }

// Clock rule: n seconds are 18n + n/5 ticks, n/5 rounded to nearest (remainders 3, 4 up).
constexpr std::int64_t ticks_for_seconds(std::int64_t n) { return 18 * n + (n + 2) / 5; }

// Tone length rule: tone steps = floor(round_half_even(22 * d) * 3 / 2).
std::int64_t tone_steps_for_ticks(double ticks);

constexpr std::chrono::nanoseconds to_nanoseconds(Cycles c) {
  // 128-bit free: cycles up to ~2^63 / 1e9 stay exact for centuries of run time.
  const std::int64_t whole = c.count() / kCyclesPerSecond;
  const std::int64_t rest = c.count() % kCyclesPerSecond;
  return std::chrono::nanoseconds{whole * 1'000'000'000 + rest * 1'000'000'000 / kCyclesPerSecond};
}

constexpr Cycles from_nanoseconds(std::chrono::nanoseconds ns) {
  const std::int64_t whole = ns.count() / 1'000'000'000;
  const std::int64_t rest = ns.count() % 1'000'000'000;
  return Cycles{whole * kCyclesPerSecond + rest * kCyclesPerSecond / 1'000'000'000};
}

}  // namespace veldo
