#pragma once
#include "console/console.hpp"
#include "program/cues.hpp"

namespace veldo {

// Plays the siren's three sweeps in the tone mode in force.
void play_siren(Console& con, const Siren& siren);

}  // namespace veldo
