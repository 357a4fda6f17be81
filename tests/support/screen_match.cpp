#include "support/screen_match.hpp"

#include <optional>
#include <sstream>

#include "console/pc_display.hpp"
#include "console/terminal/cp437.hpp"

namespace veldo::test {
namespace {

// The tests' own view of the colours, written out apart from the renderer's tables.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr std::uint32_t kRgbOfPc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr std::uint8_t kBlock = 0xDB;

// What the VT100 line-drawing set shows for its letters 0x60-0x7E, as libvterm draws them
// (its less-than-or-equal and greater-than-or-equal are the slanted ones).
constexpr char32_t kLineDrawing[31] = {
    U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0', U'\u00B1',
    U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C', U'\u23BA',
    U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534', U'\u252C',
    U'\u2502', U'\u2A7D', U'\u2A7E', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

// Outside UTF-8: the shape in the line-drawing set where the terminal has it, else ASCII.
char32_t ascii_glyph(const terminal::TerminalFeatures& features, std::uint8_t code) {
  const terminal::AsciiStandIn stand_in = terminal::cp437_ascii(code);
  if (stand_in.line != 0 && features.lines.available()) {
    const char sent = features.lines.byte_for(stand_in.line);
    if (sent >= 0x60 && sent <= 0x7E) return kLineDrawing[sent - 0x60];
  }
  return static_cast<char32_t>(stand_in.ascii);
}

}  // namespace

VtermColour expected_colour(terminal::ColorMode mode, int pc) {
  if (mode == terminal::ColorMode::TrueColor) return {VtermColour::Kind::Rgb, kRgbOfPc[pc]};
  return {VtermColour::Kind::Indexed, static_cast<std::uint32_t>(kAnsiOfPc[pc])};
}

std::string mismatch(const VtermScreen& vt, const Screen& model, const terminal::TerminalFeatures& features,
                     bool blink_on) {
  const terminal::ColorMode mode = features.colors;
  const int top = (vt.rows() - kRows) / 2;
  const int left = (vt.columns() - kColumns) / 2;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& m = model.cell(r, c);
      const bool blank = m.ch == 0 || m.ch == ' ' || (m.attr.blink() && !blink_on);
      const std::uint8_t code = blank ? std::uint8_t{' '} : m.ch;
      const int fg = m.attr.foreground();
      const int bg = m.attr.background();
      const auto got = vt.cell(top + r, left + c);
      std::ostringstream where;
      where << "row " << r << " column " << c << ": ";
      // One colour over the whole cell: a blank, or a block that shows as one.
      std::optional<int> solid;
      if (code == kBlock && (!features.utf8 || features.same_behind(fg))) solid = fg;
      const char32_t glyph = blank || solid  ? U' '
                             : features.utf8 ? cp437_to_unicode(code)
                                             : ascii_glyph(features, code);
      // A block may show as a blank in its colour, never a blank as a block: outside UTF-8
      // no block can be sent at all.
      const bool block_allowed = solid && features.utf8;
      if (!solid && glyph == U' ') solid = bg;
      if (solid) {
        const std::optional<VtermColour> shows = solid_colour(got);
        if (!shows || (got.glyph != U' ' && !block_allowed)) {
          where << "glyph U+" << std::hex << static_cast<std::uint32_t>(got.glyph) << ", want a blank";
          if (block_allowed) where << " or a full block";
          return where.str();
        }
        if (*shows != expected_colour(mode, *solid)) {
          return where.str() + "solid " + describe(*shows) + ", want " + describe(expected_colour(mode, *solid));
        }
        continue;
      }
      if (got.glyph != glyph) {
        where << "glyph U+" << std::hex << static_cast<std::uint32_t>(got.glyph) << ", want U+"
              << static_cast<std::uint32_t>(glyph);
        return where.str();
      }
      if (got.bg != expected_colour(mode, bg)) {
        return where.str() + "background " + describe(got.bg) + ", want " + describe(expected_colour(mode, bg));
      }
      if (got.fg != expected_colour(mode, fg)) {
        return where.str() + "foreground " + describe(got.fg) + ", want " + describe(expected_colour(mode, fg));
      }
    }
  }
  const Cursor& cur = model.cursor();
  // A terminal that cannot hide its cursor shows it always.
  if (vt.cursor_visible() != (cur.visible || !features.hide_cursor))
    return cur.visible ? "cursor hidden" : "cursor shown";
  if (cur.visible) {
    const int row = top + cur.row;
    const int column = left + std::min(cur.column, kColumns);
    if (vt.cursor_row() != row || vt.cursor_column() != column) {
      return "cursor at " + std::to_string(vt.cursor_row()) + "," + std::to_string(vt.cursor_column()) + ", want " +
             std::to_string(row) + "," + std::to_string(column);
    }
  }
  return "";
}

Screen glyph_screen(bool blinking) {
  Screen s;
  for (int r = 1; r <= kRows; ++r) {
    s.locate(r, 1);
    for (int chunk = 0; chunk < 10; ++chunk) {
      const int n = (r - 1) * 10 + chunk;
      s.set_colours(blinking ? n % 32 : n % 16, (n / 3) % 16);
      std::string text;
      for (int k = 0; k < 8; ++k) text += static_cast<char>(((r - 1) * 80 + chunk * 8 + k) % 256);
      s.print_text(text);
    }
  }
  s.set_cursor_visible(false);
  return s;
}

}  // namespace veldo::test
