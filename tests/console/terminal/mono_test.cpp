// A terminal without colours (vt100, xterm-mono): what must be seen is drawn with the
// characters and reverse video, the lighter of a cell's two colours lit. Through libvterm.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/terminal/cp437.hpp"
#include "console/terminal/renderer.hpp"
#include "support/screen_match.hpp"
#include "support/vterm_screen.hpp"

namespace veldo::terminal {
namespace {

using test::VtermScreen;

TerminalFeatures mono(bool utf8) { return TerminalFeatures{.colors = ColorMode::Mono, .utf8 = utf8}; }

// Every SGR parameter written, in order.
std::string sgr_parameters(std::string_view out) {
  // Each sequence's parameters are followed by a space, at which the caller splits them: "\x1b[0m"
  // and then "\x1b[7m" give "0 7 ". Parameters sent in one sequence stay together, as in "0;7 ".
  std::string all;
  for (std::size_t at = out.find("\x1b["); at != std::string_view::npos; at = out.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    // Only a final m makes it an SGR; cursor moves and other sequences are passed over, as is one
    // cut off by the end of the output.
    if (end < out.size() && out[end] == 'm') all += std::string(out.substr(at + 2, end - at - 2)) + " ";
  }
  return all;
}

TEST(Mono, TheLighterColourOfEachCellIsLit) {
  struct Row {
    const char* what;
    int fg, bg;
    char code;
    bool reverse;  // what the terminal shows
    char32_t glyph;
  };
  const char block = kFullBlock;
  // Reverse video lights the background, so it is expected where the lighter colour fills the
  // cell. White on red lights its block but not its blank; light blue on light grey does the
  // opposite, since 7 counts as lighter than 9. A block is expected to read back as a blank, lit
  // or not. Foreground 30 is yellow, 14, plus 16 for blinking.
  const Row rows[] = {
      {"a digit's block, white on red", 15, 4, block, true, U' '},
      {"the blank beside it", 15, 4, ' ', false, U' '},
      {"the rest count's block, light blue on light grey", 9, 7, block, false, U' '},
      {"its blank", 9, 7, ' ', true, U' '},
      {"a block on its own colour", 4, 4, block, false, U' '},
      {"black text on light grey", 0, 7, 'A', true, U'A'},
      {"green text on light grey", 2, 7, 'E', true, U'E'},
      {"a caption, yellow on red", 14, 4, 'F', false, U'F'},
      {"grey on black", 7, 0, 'x', false, U'x'},
      {"a frame line, white on red", 15, 4, '\xCD', false, U'\u2550'},
      {"a frame line, black on light grey", 0, 7, '\xCD', true, U'\u2550'},
      {"background 15 shows as 7", 0, 15, ' ', true, U' '},
      {"blinking yellow, in its dark phase", 30, 4, 'B', false, U' '},
  };
  Screen screen;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    screen.set_colours(rows[i].fg, rows[i].bg);
    // Table entry i goes to screen row i + 1, as rows count from 1, and is read back from the same
    // place below.
    screen.locate(static_cast<int>(i) + 1, 1);
    screen.print_text(std::string(1, rows[i].code));
  }
  screen.set_cursor_visible(false);
  // Drawn whole, and over a frame of other looks, so that every cell changes its attributes.
  Screen before;
  before.set_colours(0, 7);
  before.clear_screen();
  for (const bool over_another : {false, true}) {
    SCOPED_TRACE(over_another ? "over another frame" : "drawn whole");
    // A new renderer for each pass knows nothing of the terminal yet, so the first pass draws
    // every cell; in the second, the frame before it leaves only the changes to send.
    Renderer renderer(mono(true));
    VtermScreen vt(kColumns, kRows);
    std::string out;
    if (over_another) renderer.render(before, false, out);
    // The output is added to what the first frame wrote, so the terminal receives both frames in
    // order.
    renderer.render(screen, false, out);
    vt.feed(out);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const test::VtermCell c = vt.cell(static_cast<int>(i) + 1, 1);
      EXPECT_EQ(c.reverse, rows[i].reverse) << rows[i].what;
      EXPECT_EQ(c.glyph, rows[i].glyph) << rows[i].what;
    }
  }
}

TEST(Mono, NoColourIsSentOnlyPlainAndReverse) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    Renderer renderer(mono(utf8));
    std::string out;
    renderer.render(test::glyph_screen(false), true, out);
    // The second frame also changes the blink phase, so updates are examined as well as the first
    // drawing.
    renderer.render(test::glyph_screen(true), false, out);
    const std::string sgr = sgr_parameters(out);
    for (std::size_t at = 0; at < sgr.size();) {
      const std::size_t end = sgr.find(' ', at);
      const std::string p = sgr.substr(at, end - at);
      // The whole group is compared, so a colour such as "31" fails, and so does a combined "0;7".
      EXPECT_TRUE(p == "0" || p == "7" || p == "27") << "SGR " << p;
      at = end + 1;
    }
    EXPECT_NE(sgr.find("7 "), std::string::npos);
    // A lit blank is a reverse blank, never a block character.
    EXPECT_EQ(out.find("\u2588"), std::string::npos);
  }
}

}  // namespace
}  // namespace veldo::terminal
