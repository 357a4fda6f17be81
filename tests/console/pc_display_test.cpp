/*
 * Checks the PC display's tables and rules: code page 437 to Unicode and back, UTF-8, the palette,
 * the attribute byte and the blink phase. The upper half of the code page is compared with the
 * system's iconv, an independent source; the other expectations are written out by hand.
 */
#include "console/pc_display.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace veldo {
namespace {

// Converts one byte through iconv. Errors come back as a text that matches no glyph, so the
// comparison fails with a readable reason.
std::string iconv_cp437(std::uint8_t code) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no iconv";
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  std::size_t in_left = 1, out_left = sizeof out;
  const std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "unconvertible";
  // iconv lowers out_left by what it wrote: for 0x82, é, two of the eight bytes are used, six are
  // left and the length is 2.
  return std::string(out, sizeof out - out_left);
}

TEST(PcDisplay, UpperHalfMatchesIconv) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(std::string(cp437_utf8(static_cast<std::uint8_t>(code))), iconv_cp437(static_cast<std::uint8_t>(code)))
        << "code " << code;
  }
}

TEST(PcDisplay, PrintableAsciiIsItself) {
  // Stops before 127, which has a picture of its own.
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(cp437_utf8(static_cast<std::uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
}

TEST(PcDisplay, ControlCodesArePictures) {
  struct Row {
    int code;
    char32_t glyph;
  };
  const Row rows[] = {{1, U'☺'},  {3, U'♥'},  {7, U'•'},  {10, U'◙'}, {13, U'♪'}, {16, U'►'},  {17, U'◄'},
                      {24, U'↑'}, {25, U'↓'}, {26, U'→'}, {27, U'←'}, {31, U'▼'}, {127, U'⌂'}, {0, U' '}};
  for (const Row& r : rows) EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(r.code)), r.glyph) << r.code;
  // No code shows as a control character, and no two codes of 1..255 share a glyph.
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows as a space, the same glyph as code 32.
  for (int code = 1; code < 256; ++code) {
    const char32_t g = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(g >= 0x20 && !(g >= 0x7F && g < 0xA0)) << code;
    EXPECT_TRUE(seen.insert(g).second) << code;
  }
}

TEST(PcDisplay, TypedCharactersMapBack) {
  // The way back can work only because no two of these codes share a glyph.
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
  }
  EXPECT_EQ(unicode_to_cp437(U'a'), 'a');
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'☺'), std::nullopt);  // the pictures are never typed
  // Escape stays unmapped although code 27 has a picture, an arrow.
  EXPECT_EQ(unicode_to_cp437(0x1B), std::nullopt);
}

TEST(PcDisplay, Utf8Encoding) {
  struct Row {
    char32_t c;
    std::string bytes;
  };
  // One row for each length from one to four bytes. 0xE9 is 11 101001 in binary, which gives C3
  // (110 00011) and A9 (10 101001).
  const Row rows[] = {{U'A', "A"}, {0xE9, "\xC3\xA9"}, {0x2588, "\xE2\x96\x88"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const Row& r : rows) {
    std::string s;
    append_utf8(s, r.c);
    EXPECT_EQ(s, r.bytes);
  }
}

TEST(PcDisplay, PaletteIsTheVgaOne) {
  // Written out apart from the table: the PC's order is blue-green-red, and colour 6 is brown.
  struct Row {
    int colour;
    std::uint32_t rgb;
  };
  const Row rows[] = {{0, 0x000000}, {1, 0x0000AA}, {4, 0xAA0000},  {6, 0xAA5500},
                      {7, 0xAAAAAA}, {8, 0x555555}, {14, 0xFFFF55}, {15, 0xFFFFFF}};
  for (const Row& r : rows) EXPECT_EQ(pc_rgb(r.colour), r.rgb) << r.colour;
}

// The low four bits hold the foreground, the next three the background and the top bit the blink.
// Foreground 30 is 14 plus 16 for blinking, so 30 on 4 gives 0x0E + 0x40 + 0x80 = 0xCE. Background
// 15 keeps only its low three bits, 7.
TEST(PcDisplay, AttributeByteTakesTheColoursAsThePcDoes) {
  struct Row {
    int foreground;
    int background;
    std::uint8_t value;
    int fg;
    int bg;
    bool blink;
  };
  const Row rows[] = {
      {7, 0, 0x07, 7, 0, false},   {30, 4, 0xCE, 14, 4, true},  // blinking yellow on red
      {15, 8, 0x0F, 15, 0, false}, {0, 15, 0x70, 0, 7, false},  // backgrounds 8-15 show as 0-7
      {16, 0, 0x80, 0, 0, true},   {9, 15, 0x79, 9, 7, false},
  };
  for (const Row& r : rows) {
    const Attr a = Attr::from_colours(r.foreground, r.background);
    EXPECT_EQ(a.value, r.value) << r.foreground << " on " << r.background;
    EXPECT_EQ(a.foreground(), r.fg);
    EXPECT_EQ(a.background(), r.bg);
    EXPECT_EQ(a.blink(), r.blink);
  }
}

// Each half includes its first cycle and excludes its last boundary. The next flip lies strictly
// after the time asked about, so a caller that wakes exactly on a flip gets the following one and
// moves on.
TEST(PcDisplay, BlinkHalvesLieOnOneGrid) {
  EXPECT_TRUE(blink_visible(Cycles{0}));
  EXPECT_TRUE(blink_visible(kBlinkHalf - Cycles{1}));
  EXPECT_FALSE(blink_visible(kBlinkHalf));
  EXPECT_TRUE(blink_visible(kBlinkHalf * 2));
  EXPECT_EQ(next_blink_flip(Cycles{0}), kBlinkHalf);
  EXPECT_EQ(next_blink_flip(kBlinkHalf - Cycles{1}), kBlinkHalf);
  EXPECT_EQ(next_blink_flip(kBlinkHalf), kBlinkHalf * 2);
}

}  // namespace
}  // namespace veldo
