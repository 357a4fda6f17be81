#pragma once
// The 16 colours of the PC colour text mode, by the values that `set_colours` takes.
#include <cstdint>

namespace veldo {

// As a background only 0 to 7 show: DarkGrey shows black and White light grey. The screens
// ask for those two where they were written so, and keep their look.
enum class PcColour : std::uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

// A foreground that blinks: its colour's value with 16 added.
struct Blinking {
  PcColour colour;
};

constexpr int colour_value(PcColour c) { return static_cast<int>(c); }
constexpr int colour_value(Blinking b) { return static_cast<int>(b.colour) + 16; }

}  // namespace veldo
