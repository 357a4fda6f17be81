#include "support/screen_match.hpp"

#include <sstream>

#include "console/terminal/cp437.hpp"

namespace veldo::testing {
namespace {

// The tests' own view of the colours, written out apart from the renderer's tables.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr std::uint32_t kRgbOfPc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

VtermColour expected_colour(terminal::ColorMode mode, int pc) {
  if (mode == terminal::ColorMode::TrueColor) return {VtermColour::Kind::Rgb, kRgbOfPc[pc]};
  return {VtermColour::Kind::Indexed, static_cast<std::uint32_t>(kAnsiOfPc[pc])};
}

std::string mismatch(const VtermScreen& vt, const Screen& model, terminal::ColorMode mode, Cycles now) {
  const int top = (vt.rows() - kRows) / 2;
  const int left = (vt.columns() - kColumns) / 2;
  const bool blink_on = terminal::Renderer::blink_visible(now);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& m = model.cell(r, c);
      const bool blank = m.ch == 0 || m.ch == ' ' || (m.attr.blink() && !blink_on);
      const char32_t glyph = blank ? U' ' : terminal::cp437_to_unicode(m.ch);
      const auto got = vt.cell(top + r, left + c);
      std::ostringstream where;
      where << "row " << r << " column " << c << ": ";
      if (got.glyph != glyph) {
        where << "glyph U+" << std::hex << static_cast<std::uint32_t>(got.glyph) << ", want U+"
              << static_cast<std::uint32_t>(glyph);
        return where.str();
      }
      if (got.bg != expected_colour(mode, m.attr.background())) {
        return where.str() + "background " + describe(got.bg) + ", want " +
               describe(expected_colour(mode, m.attr.background()));
      }
      // A blank's foreground cannot be seen.
      if (!blank && got.fg != expected_colour(mode, m.attr.foreground())) {
        return where.str() + "foreground " + describe(got.fg) + ", want " +
               describe(expected_colour(mode, m.attr.foreground()));
      }
    }
  }
  const Cursor& cur = model.cursor();
  if (vt.cursor_visible() != cur.visible) return cur.visible ? "cursor hidden" : "cursor shown";
  if (cur.visible) {
    const int row = top + cur.row;
    const int column = left + std::min(cur.column, kColumns);
    if (vt.cursor_row() != row || vt.cursor_column() != column) {
      return "cursor at " + std::to_string(vt.cursor_row()) + "," + std::to_string(vt.cursor_column()) +
             ", want " + std::to_string(row) + "," + std::to_string(column);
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

}  // namespace veldo::testing
