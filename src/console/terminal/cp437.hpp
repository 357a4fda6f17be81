#pragma once
// Code page 437 where a terminal may be sent only ASCII: each code's stand-in.
#include <cstdint>

namespace veldo::terminal {

// How a code shows where only ASCII may be sent: `line` is the VT100 line-drawing letter
// (`q` a horizontal line, `l` a top left corner...) where that set has the shape, 0 where
// not; `ascii` is what to send where the terminal has no such set, and for every other
// code. The double lines of the PC's frames become single ones; letters lose their accents.
struct AsciiStandIn {
  char ascii;
  char line;
};
AsciiStandIn cp437_ascii(std::uint8_t code);

}  // namespace veldo::terminal
