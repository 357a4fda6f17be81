#include "console/cycles.hpp"

#include <cmath>

namespace veldo {

std::int64_t tone_steps_for_ticks(double ticks) {
  const double scaled = std::nearbyint(22.0 * ticks);  // default rounding: halves to even
  return static_cast<std::int64_t>(scaled) * 3 / 2;
}

}  // namespace veldo
