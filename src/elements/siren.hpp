#pragma once
#include "console/console.hpp"

namespace veldo {

// A sweep up from `low` to `high`, down from 500 to 400 Hz whatever the range, and up
// again, in 5 Hz steps; each tone lasts its frequency divided by the sweep's divisor, in
// ticks. Plays in the tone mode in force.
void play_siren(Console& con, int low, int high, int rising_divisor, int falling_divisor);

}  // namespace veldo
