#include "console/terminal/renderer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/cp437.hpp"
#include "support/screen_match.hpp"
#include "support/vterm_screen.hpp"

namespace veldo::terminal {
namespace {

using test::expected_colour;
using test::glyph_screen;
using test::mismatch;
using test::VtermScreen;

struct Config {
  const char* name;
  TerminalFeatures features;
  int columns;
  int rows;
};

// The line-drawing sets as terminfo gives them: xterm switches with ESC ( 0, tmux, GNU
// screen and the Linux console with SO and SI after designating it once.
const LineDrawing kXtermLines{"", "\x1b(0", "\x1b(B", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"};
const LineDrawing kTmuxLines{"\x1b(B\x1b)0", "\x0e", "\x0f",
                             "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"};

const Config kConfigs[] = {
    {"16 colours, 80 x 25", {.colors = ColorMode::Ansi16}, 80, 25},
    {"24-bit colour, 100 x 30", {.colors = ColorMode::TrueColor}, 100, 30},
    {"16 colours, 81 x 26", {.colors = ColorMode::Ansi16}, 81, 26},
    {"16 bright backgrounds, REP", {.colors = ColorMode::Ansi16, .bright_backgrounds = true, .repeat = true}, 80, 25},
    {"24-bit colour, REP, 82 x 25", {.colors = ColorMode::TrueColor, .repeat = true}, 82, 25},
    {"ASCII, ESC ( 0", {.utf8 = false, .lines = kXtermLines}, 80, 25},
    {"ASCII, SO and SI, REP, 16 backgrounds",
     {.bright_backgrounds = true, .repeat = true, .utf8 = false, .lines = kTmuxLines},
     81,
     26},
    {"ASCII without line drawing, 24-bit colour", {.colors = ColorMode::TrueColor, .utf8 = false}, 80, 25},
    // A VT100's own: no CSI n G, no cursor hiding or shapes.
    {"VT100 moves, 16 colours, 83 x 27",
     {.colors = ColorMode::Ansi16, .column_address = false, .hide_cursor = false, .cursor_shape = false},
     83,
     27},
    {"VT100 moves, ASCII, SO and SI",
     {.utf8 = false, .lines = kTmuxLines, .column_address = false, .hide_cursor = false, .cursor_shape = false},
     80,
     25},
    {"REP of ASCII alone, as in tmux 3.3a",
     {.bright_backgrounds = true, .repeat = true, .repeat_multibyte = false},
     80,
     25},
};

// Outside UTF-8 nothing but 7-bit bytes, so nothing a terminal can take as a C1 control.
std::string eight_bit_bytes(const Config& cfg, const std::string& out) {
  if (cfg.features.utf8) return "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) return "byte " + std::to_string(i) + " is >= 0x80";
  }
  return "";
}

TEST(Renderer, EveryGlyphAndColourReachesTheTerminal) {
  for (const Config& cfg : kConfigs) {
    Renderer r(cfg.features);
    r.resize(cfg.columns, cfg.rows);
    VtermScreen vt(cfg.columns, cfg.rows, cfg.features.utf8);
    const Screen model = glyph_screen();
    std::string out;
    for (const bool blink_on : {true, false}) {
      out.clear();
      r.render(model, blink_on, out);
      vt.feed(out);
      EXPECT_EQ(mismatch(vt, model, cfg.features, blink_on), "") << cfg.name << ", blink on " << blink_on;
      EXPECT_EQ(eight_bit_bytes(cfg, out), "") << cfg.name;
    }
  }
}

TEST(Renderer, RandomChangesKeepTheTerminalEqualToTheModel) {
  for (const Config& cfg : kConfigs) {
    std::mt19937 rng(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto random_text = [&] {
      std::string t(static_cast<std::size_t>(pick(1, 30)), ' ');
      for (char& c : t) c = static_cast<char>(pick(0, 255));
      return t;
    };
    Renderer r(cfg.features);
    r.resize(cfg.columns, cfg.rows);
    VtermScreen vt(cfg.columns, cfg.rows, cfg.features.utf8);
    Screen model;
    bool blink_on = true;
    std::string out;
    for (int step = 0; step < 300; ++step) {
      const int op = pick(0, 99);
      if (op < 45) {
        model.set_colours(pick(0, 31), pick(0, 15));
        model.locate(pick(1, kRows), pick(1, kColumns));
        model.print_text(random_text());
      } else if (op < 55) {
        model.print_line(random_text());
      } else if (op < 60) {
        model.set_colours(pick(0, 31), pick(0, 15));
        model.clear_screen();
      } else if (op < 75) {
        model.set_cursor_visible(pick(0, 1) == 1);
      } else if (op < 90) {
        model.locate(pick(1, kRows), pick(1, kColumns));
      } else {
        blink_on = !blink_on;
      }
      if (step == 150) {
        // The terminal grows by one row and column, then returns.
        r.resize(cfg.columns + 1, cfg.rows + 1);
        vt.resize(cfg.columns + 1, cfg.rows + 1);
      }
      out.clear();
      r.render(model, blink_on, out);
      vt.feed(out);
      const std::string diff = mismatch(vt, model, cfg.features, blink_on);
      ASSERT_EQ(diff, "") << cfg.name << ", step " << step;
      ASSERT_EQ(eight_bit_bytes(cfg, out), "") << cfg.name << ", step " << step;
    }
  }
}

TEST(Renderer, UnchangedFrameWritesNothing) {
  for (const Config& cfg : kConfigs) {
    Renderer r(cfg.features);
    r.resize(cfg.columns, cfg.rows);
    const Screen model = glyph_screen();
    std::string out;
    r.render(model, true, out);
    EXPECT_FALSE(out.empty());
    out.clear();
    r.render(model, true, out);
    EXPECT_EQ(out, "") << cfg.name;
    // After a resize everything is drawn again, and once only.
    r.resize(cfg.columns + 3, cfg.rows + 2);
    VtermScreen vt(cfg.columns + 3, cfg.rows + 2, cfg.features.utf8);
    r.render(model, true, out);
    vt.feed(out);
    EXPECT_EQ(mismatch(vt, model, cfg.features, true), "") << cfg.name;
    out.clear();
    r.render(model, true, out);
    EXPECT_EQ(out, "") << cfg.name;
  }
}

TEST(Renderer, WritesOnlyTheCellsThatChanged) {
  Renderer r;
  VtermScreen vt(80, 25);
  Screen model = glyph_screen();
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  // Something the renderer does not know of appears on row 2; a change on row 20 must
  // not touch it.
  vt.feed("\x1b[2;10HZ");
  model.set_colours(15, 1);
  model.locate(20, 30);
  model.print_text("\xDB\xDB\xDB");
  out.clear();
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(vt.cell(2, 10).glyph, U'Z');
  EXPECT_EQ(vt.cell(20, 30).glyph, U'█');
  EXPECT_EQ(vt.cell(20, 32).glyph, U'█');
  // Three cells of one colour: one move, one colour change and the glyphs, bracketed.
  EXPECT_LT(out.size(), 60u) << out.size();
}

TEST(Renderer, BlanksGoAsBlanksAndBlocksMayGoAsColouredBlanks) {
  // Grey blocks beside blanks on grey, as on the quit prompt: a block in the blanks' colour
  // would save a colour change, and would show stripes on a terminal with line spacing.
  Screen model;
  model.set_colours(7, 0);
  model.clear_screen();
  for (int row = 10; row <= 14; ++row) {
    model.locate(row, 10);
    model.set_colours(7, 0);
    model.print_text("\xDB\xDB\xDB");
    model.set_colours(0, 7);
    model.print_text(std::string(30, ' '));
    model.set_colours(7, 0);
    model.print_text("\xDB\xDB\xDB");
  }
  for (const Config& cfg : kConfigs) {
    Renderer r(cfg.features);
    r.resize(cfg.columns, cfg.rows);
    VtermScreen vt(cfg.columns, cfg.rows, cfg.features.utf8);
    std::string out;
    r.render(model, true, out);
    vt.feed(out);
    EXPECT_EQ(mismatch(vt, model, cfg.features, true), "") << cfg.name;
    const int top = (cfg.rows - kRows) / 2;
    const int left = (cfg.columns - kColumns) / 2;
    for (int row = 10; row <= 14; ++row) {
      for (int c = 13; c < 43; ++c)
        ASSERT_EQ(vt.cell(top + row, left + c).glyph, U' ') << cfg.name << " " << row << "," << c;
    }
  }
}

TEST(Renderer, BlinkingCellsShowInThePhaseGiven) {
  Renderer r;
  VtermScreen vt(80, 25);
  Screen model;
  model.set_colours(7, 0);
  model.clear_screen();
  model.set_colours(16 + 14, 1);
  model.locate(5, 5);
  model.print_text("X");
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(vt.cell(5, 5).glyph, U'X');
  out.clear();
  r.render(model, false, out);
  vt.feed(out);
  EXPECT_EQ(mismatch(vt, model, ColorMode::Ansi16, false), "");
  EXPECT_EQ(vt.cell(5, 5).glyph, U' ');
  EXPECT_EQ(vt.cell(5, 5).bg, expected_colour(ColorMode::Ansi16, 1));
  out.clear();
  r.render(model, false, out);  // the same phase again
  EXPECT_EQ(out, "");
  r.refresh(out);  // a redraw keeps the phase
  EXPECT_EQ(out, "");
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(vt.cell(5, 5).glyph, U'X');
}

TEST(Renderer, CursorIsABlinkingUnderlineAndColumn81ShowsIn80) {
  Renderer r;
  VtermScreen vt(80, 25);
  Screen model;
  model.locate(3, 1);
  model.print_text(std::string(80, '-'));
  model.set_cursor_visible(true);
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(mismatch(vt, model, ColorMode::Ansi16, true), "");
  EXPECT_EQ(vt.cursor_row(), 3);
  EXPECT_EQ(vt.cursor_column(), 80);
  EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_TRUE(vt.cursor_blink());
  model.set_cursor_visible(false);
  out.clear();
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_FALSE(vt.cursor_visible());
  model.locate(10, 10);  // a hidden cursor moves without a byte
  out.clear();
  r.render(model, true, out);
  EXPECT_EQ(out, "");
}

TEST(Renderer, WithoutCursorShapesNoShapeIsSent) {
  // The Linux console would show the shape sequence's final byte.
  Renderer r({.cursor_shape = false});
  VtermScreen vt(80, 25);
  Screen model;
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(mismatch(vt, model, ColorMode::Ansi16, true), "");
}

TEST(Renderer, SmallTerminalShowsTheSizeNeededUntilLargeEnough) {
  Renderer r;
  r.resize(60, 20);
  VtermScreen vt(60, 20);
  Screen model = glyph_screen();
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  const std::string shown = vt.row_text(1) + vt.row_text(2);
  EXPECT_NE(shown.find("needs a terminal of 80 x 25"), std::string::npos) << shown;
  EXPECT_NE(shown.find("60 x 20"), std::string::npos) << shown;
  EXPECT_FALSE(vt.cursor_visible());
  // The program goes on meanwhile; nothing of it is drawn.
  model.locate(1, 1);
  model.print_text("changed");
  out.clear();
  r.render(model, true, out);
  EXPECT_EQ(out, "");
  r.resize(80, 25);
  vt.resize(80, 25);
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(mismatch(vt, model, ColorMode::Ansi16, true), "");
}

TEST(Renderer, TinyTerminalNoticeIsWrapped) {
  Renderer r;
  r.resize(12, 4);
  VtermScreen vt(12, 4);
  std::string out;
  r.render(Screen{}, true, out);
  vt.feed(out);
  EXPECT_EQ(vt.row_text(1), "VELDO needs ");
  EXPECT_EQ(vt.row_text(2), "a terminal  ");
  EXPECT_EQ(vt.cursor_row(), 4);  // nothing ran past the last row
}

}  // namespace
}  // namespace veldo::terminal

namespace veldo::terminal {
namespace {

// A row of bright and dim full blocks with blanks between, as the big digits are drawn.
Screen block_rows() {
  Screen model;
  model.set_colours(7, 0);
  model.clear_screen();
  for (int r = 5; r <= 8; ++r) {
    model.locate(r, 10);
    model.set_colours(r % 2 == 0 ? 14 : 2, 4);
    model.print_text(std::string(12, '\xDB') + "   " + std::string(5, '\xDB'));
  }
  return model;
}

TEST(RendererOracle, AcceptsABlankForABlockOnlyWhereItsColourShowsAlikeBehindTextAndNeverABlockForABlank) {
  // A bright yellow block and a blank with bright yellow behind it.
  Screen model;
  model.set_colours(14, 4);
  model.locate(3, 3);
  model.print_text("\xDB");
  VtermScreen vt(80, 25);
  Renderer r;
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  vt.feed("\x1b[3;3H\x1b[103m \x1b[0m");
  EXPECT_EQ(mismatch(vt, model, TerminalFeatures{.bright_backgrounds = true}, true), "");
  EXPECT_NE(mismatch(vt, model, TerminalFeatures{}, true), "") << "8 backgrounds: yellow behind is brown";
  EXPECT_EQ(mismatch(vt, model, TerminalFeatures{.colors = ColorMode::Ansi16, .utf8 = false}, true), "")
      << "outside UTF-8 the blank is the only way";
  // Any other colour, or a blank where a block of another colour should be, is a fault.
  vt.feed("\x1b[3;3H\x1b[102m \x1b[0m");
  EXPECT_NE(mismatch(vt, model, TerminalFeatures{.bright_backgrounds = true}, true), "");
  vt.feed("\x1b[3;3H\x1b[93;42m\u2588\x1b[0m");  // the block itself, on any background
  EXPECT_EQ(mismatch(vt, model, TerminalFeatures{.bright_backgrounds = true}, true), "");
  EXPECT_NE(mismatch(vt, model, TerminalFeatures{}, true), "") << "without the equivalence, its background counts";
  // The other way round is a fault: a blank that the terminal shows as a block.
  Screen blank;
  blank.set_colours(0, 7);
  blank.clear_screen();
  vt.feed("\x1b[0m\x1b[2J\x1b[47m\x1b[2J\x1b[3;3H\x1b[37m\u2588\x1b[0m");
  EXPECT_EQ(
      mismatch(vt, blank, TerminalFeatures{.bright_backgrounds = true}, true).rfind("row 3 column 3: glyph U+2588", 0),
      0u);
}

TEST(Renderer, RepeatIsSentOnlyWhereTheTerminalHasIt) {
  for (const bool repeat : {false, true}) {
    Renderer r({.colors = ColorMode::Ansi16, .bright_backgrounds = true, .repeat = repeat});
    VtermScreen vt(80, 25);
    const Screen model = block_rows();
    std::string out;
    r.render(model, true, out);
    vt.feed(out);
    EXPECT_EQ(mismatch(vt, model, TerminalFeatures{.bright_backgrounds = true}, true), "");
    bool sent = false;
    for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
      std::size_t j = i + 2;
      while (j < out.size() && std::isdigit(static_cast<unsigned char>(out[j]))) ++j;
      sent |= j < out.size() && out[j] == 'b';
    }
    EXPECT_EQ(sent, repeat);
  }
}

// The control sequences in `out` (CSI, its parameters and its final byte), in order.
std::vector<std::string> csi_sequences(std::string_view out) {
  std::vector<std::string> all;
  for (std::size_t at = out.find("\x1b["); at != std::string_view::npos; at = out.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || out[end] > 0x7E)) ++end;
    if (end < out.size()) all.emplace_back(out.substr(at, end - at + 1));
  }
  return all;
}

TEST(Renderer, SendsOnlyTheSequencesTheTerminalHas) {
  for (const Config& cfg : kConfigs) {
    SCOPED_TRACE(cfg.name);
    const TerminalFeatures& f = cfg.features;
    Renderer r(f);
    r.resize(cfg.columns, cfg.rows);
    // Everything drawn, then changes far apart on a row, and the cursor shown and hidden:
    // what makes the renderer move across a row.
    Screen model = glyph_screen();
    model.set_cursor_visible(false);
    std::string out;
    r.render(model, true, out);
    for (int step = 0; step < 40; ++step) {
      model.set_colours(step % 16, (step / 3) % 8);
      model.locate(3 + step % 20, 70 - step);
      model.print_text("x");
      model.locate(3 + step % 20, 5 + step);
      model.print_text("yy");
      model.set_cursor_visible(step % 2 == 0);
      r.render(model, step % 4 < 2, out);
    }
    r.resize(40, 10);  // the notice
    r.render(model, true, out);
    std::string unknown;
    for (const std::string& seq : csi_sequences(out)) {
      const bool known = (seq.back() != 'G' || f.column_address) &&
                         ((seq != "\x1b[?25l" && seq != "\x1b[?25h") || f.hide_cursor) &&
                         (!seq.ends_with(" q") || f.cursor_shape) && (seq.back() != 'b' || f.repeat);
      if (!known) unknown += " " + seq.substr(1);
    }
    EXPECT_EQ(unknown, "");
  }
}

// REP as tmux 3.3a takes it: it repeats the last character only where that was ASCII, and
// does nothing after any other (so frames showed as three cells).
std::string as_tmux_repeats(std::string_view out) {
  std::string shown;
  bool ascii_last = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (out.substr(i, 2) == "\x1b[") {
      std::size_t end = i + 2;
      while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || out[end] > 0x7E)) ++end;
      if (end < out.size() && out[end] == 'b' && !ascii_last) {
        i = end;
        continue;
      }
      shown.append(out.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) ascii_last = true;
    if (byte >= 0xC0) ascii_last = false;
    shown += out[i];
  }
  return shown;
}

TEST(Renderer, UnderTmuxRepeatsOnlyAsciiSoFramesShowWhole) {
  Screen model;
  model.set_colours(15, 1);
  model.clear_screen();
  model.locate(2, 2);
  model.print_text("\xC9" + std::string(40, '\xCD') + "\xBB");
  model.locate(3, 2);
  model.print_text("\xBA" + std::string(40, ' ') + "\xBA");
  model.locate(4, 2);
  model.print_text(std::string(20, '-') + std::string(20, '\xDB'));
  for (const bool multibyte : {true, false}) {
    SCOPED_TRACE(multibyte ? "REP for every character" : "REP for ASCII alone");
    const TerminalFeatures f{.bright_backgrounds = true, .repeat = true, .repeat_multibyte = multibyte};
    Renderer r(f);
    VtermScreen vt(80, 25);
    std::string out;
    r.render(model, true, out);
    vt.feed(as_tmux_repeats(out));
    // Where REP went after a frame character too, tmux left the frame short.
    EXPECT_EQ(mismatch(vt, model, f, true) == "", !multibyte) << vt.row_text(2);
    // The blanks and dashes still go as one character and a REP.
    EXPECT_NE(out.find("-\x1b[19b"), std::string::npos);
  }
}

TEST(Renderer, EveryFrameEndsOutsideTheLineDrawingSet) {
  for (const LineDrawing& lines : {kXtermLines, kTmuxLines}) {
    Renderer r({.utf8 = false, .lines = lines});
    VtermScreen vt(80, 25, false);
    Screen model;
    model.set_colours(15, 1);
    model.clear_screen();
    model.locate(2, 2);
    model.print_text("\xC9\xCD\xCD\xBB");
    std::string out;
    r.render(model, true, out);
    vt.feed(out);
    EXPECT_EQ(mismatch(vt, model, TerminalFeatures{.utf8 = false, .lines = lines}, true), "");
    EXPECT_EQ(vt.row_text(2, 2, 4), "\u250C\u2500\u2500\u2510");
    // Whatever comes next, from the shell at exit or a library, is text.
    vt.feed("\x1b[1;1Hlqk");
    EXPECT_EQ(vt.row_text(1, 1, 3), "lqk");
  }
  // Without a line-drawing set the frames are ASCII.
  Renderer r({.utf8 = false});
  VtermScreen vt(80, 25, false);
  Screen model;
  model.print_text("\xC9\xCD\xBB\x10\x1E\x19");
  std::string out;
  r.render(model, true, out);
  vt.feed(out);
  EXPECT_EQ(vt.row_text(1, 1, 6), "+-+>^v");
}

}  // namespace
}  // namespace veldo::terminal
