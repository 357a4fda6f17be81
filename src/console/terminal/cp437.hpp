#pragma once
// Code page 437 glyphs as Unicode, for showing the PC screen's bytes on a UTF-8 terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldo::terminal {

// The glyph of a code page 437 byte. Codes 1-31 and 127 are the PC's pictures (smileys,
// arrows, the house), not controls; code 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The UTF-8 bytes of that glyph (1 to 3 bytes).
std::string_view cp437_utf8(std::uint8_t code);

// The code page 437 byte that a typed character stands for: printable ASCII and the
// upper half (128-255). The picture codes 0-31 and 127 are never typed.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);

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
