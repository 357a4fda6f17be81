#include "console/terminal/cp437.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace veldo::terminal {
namespace {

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
  return std::string(out, sizeof out - out_left);
}

TEST(Cp437, UpperHalfMatchesIconv) {
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(std::string(cp437_utf8(static_cast<std::uint8_t>(code))), iconv_cp437(static_cast<std::uint8_t>(code)))
        << "code " << code;
  }
}

TEST(Cp437, PrintableAsciiIsItself) {
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(cp437_utf8(static_cast<std::uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
}

TEST(Cp437, ControlCodesArePictures) {
  struct Row {
    int code;
    char32_t glyph;
  };
  const Row rows[] = {{1, U'☺'},  {3, U'♥'},  {7, U'•'},  {10, U'◙'}, {13, U'♪'}, {16, U'►'},  {17, U'◄'},
                      {24, U'↑'}, {25, U'↓'}, {26, U'→'}, {27, U'←'}, {31, U'▼'}, {127, U'⌂'}, {0, U' '}};
  for (const Row& r : rows) EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(r.code)), r.glyph) << r.code;
  // No code shows as a control character, and no two codes of 1..255 share a glyph.
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t g = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(g >= 0x20 && !(g >= 0x7F && g < 0xA0)) << code;
    EXPECT_TRUE(seen.insert(g).second) << code;
  }
}

TEST(Cp437, TypedCharactersMapBack) {
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
  }
  EXPECT_EQ(unicode_to_cp437(U'a'), 'a');
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'☺'), std::nullopt);  // the pictures are never typed
  EXPECT_EQ(unicode_to_cp437(0x1B), std::nullopt);
}

TEST(Cp437, Utf8Encoding) {
  struct Row {
    char32_t c;
    std::string bytes;
  };
  const Row rows[] = {{U'A', "A"}, {0xE9, "\xC3\xA9"}, {0x2588, "\xE2\x96\x88"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const Row& r : rows) {
    std::string s;
    append_utf8(s, r.c);
    EXPECT_EQ(s, r.bytes);
  }
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepTheShapes) {
  for (int code = 0; code < 256; ++code) {
    const AsciiStandIn s = cp437_ascii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(s.ascii >= 0x20 && s.ascii < 0x7F) << code;
    // The VT100 line-drawing letters run from ` to ~.
    EXPECT_TRUE(s.line == 0 || (s.line >= 0x60 && s.line <= 0x7E)) << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(s.ascii, code);
    }
  }
  struct Row {
    std::uint8_t code;
    char ascii;
    char line;
  };
  const Row rows[] = {
      {0xC9, '+', 'l'}, {0xBB, '+', 'k'}, {0xC8, '+', 'm'}, {0xBC, '+', 'j'}, {0xCD, '-', 'q'},
      {0xBA, '|', 'x'}, {0xC4, '-', 'q'}, {0xC5, '+', 'n'}, {0xB1, '#', 'a'}, {0x10, '>', 0},
      {0x11, '<', 0},   {0x18, '^', 0},   {0x19, 'v', 0},   {0x1A, '>', 0},   {0x1B, '<', 0},
      {0x1E, '^', 0},   {0x1F, 'v', 0},   {0x82, 'e', 0},   {0xFF, ' ', 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cp437_ascii(r.code).ascii, r.ascii) << int{r.code};
    EXPECT_EQ(cp437_ascii(r.code).line, r.line) << int{r.code};
  }
}

}  // namespace
}  // namespace veldo::terminal
