#pragma once
// The PC colour text display that every host shows: the attribute byte, the code page 437
// glyphs as Unicode, the VGA palette and the blink period. The console decides the blink
// phase; a host only paints what it is given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/cycles.hpp"

namespace veldo {

// Code page 437 characters that several parts of the program draw.
inline constexpr char kFullBlock = '\xDB';
inline constexpr char kDownArrow = '\x19';
inline constexpr std::string_view kSelectionMarker = "\xFE";  // a small square

// A PC text attribute byte: bit 7 blink, bits 4-6 background, bits 0-3 foreground.
struct Attr {
  std::uint8_t value = 0x07;

  static constexpr Attr from_colours(int foreground, int background) {
    const int fg = foreground % 16;
    const int blink = foreground >= 16 ? 1 : 0;
    const int bg = background % 8;
    return Attr{static_cast<std::uint8_t>((blink << 7) | (bg << 4) | fg)};
  }
  constexpr int foreground() const { return value & 0x0F; }
  constexpr int background() const { return (value >> 4) & 0x07; }
  constexpr bool blink() const { return (value & 0x80) != 0; }
  constexpr bool operator==(const Attr&) const = default;
};

// The glyph of a code page 437 byte. Codes 1-31 and 127 are the PC's pictures (smileys,
// arrows, the house), not controls; code 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The UTF-8 bytes of that glyph (1 to 3 bytes).
std::string_view cp437_utf8(std::uint8_t code);

// The code page 437 byte that a typed character stands for: printable ASCII and the
// upper half (128-255). The picture codes 0-31 and 127 are never typed.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);

// Whether a code shows nothing but its background, so that its blinking shows nothing.
constexpr bool shows_blank(std::uint8_t code) { return code == ' ' || code == 0; }

// The standard VGA values of the 16 PC text colours, 0xRRGGBB.
std::uint32_t pc_rgb(int colour);

// Half a blink cycle: a blinking cell shows its character this long, then nothing as long.
// The PC blinks twice as fast; at this pace a blinking screen still wakes the program only
// twice a second, as often as a screen that counts seconds.
inline constexpr Cycles kBlinkHalf{kCyclesPerSecond / 2};

// The phase counts from `since`, when the screen began to blink: what starts to blink shows
// for a whole half first, and a wait of whole seconds begun with it (the title's) ends just
// before a flip rather than half a blink after one.
constexpr bool blink_visible(Cycles now, Cycles since = Cycles{0}) {
  return ((now - since).count() / kBlinkHalf.count()) % 2 == 0;
}
constexpr Cycles next_blink_flip(Cycles now, Cycles since = Cycles{0}) {
  return since + Cycles{((now - since).count() / kBlinkHalf.count() + 1) * kBlinkHalf.count()};
}

}  // namespace veldo
