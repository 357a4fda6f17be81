/*
 * Draws double-line panels and puts key captions and screen headings on them. Each panel row is
 * built as one string, margins included, and written over whatever stood there, so a heading draws
 * its frame first and its text afterwards. Every function sets the colours it needs and relies on
 * none from its caller.
 */
#include "elements/frame.hpp"

#include <string>

namespace veldo {

namespace {
constexpr char kTopLeft = '\xC9', kHorizontal = '\xCD', kTopRight = '\xBB';
constexpr char kVertical = '\xBA', kBottomLeft = '\xC8', kBottomRight = '\xBC';

// The result is width + 4 characters, for two margins and two border cells. A box with left 16 and
// right 65 gives width 48 and a line of 52, filling columns 16 to 67.
std::string border_line(char first, char fill, char last, int width) {
  return std::string(1, ' ') + first + std::string(static_cast<std::size_t>(width), fill) + last + ' ';
}
}  // namespace

void draw_frame(Console& con, PcColour foreground, PcColour background, const FrameBox& box) {
  const int width = box.right - box.left - 1;
  con.set_colours(foreground, background);
  con.locate(box.top, box.left);
  con.print_line(border_line(kTopLeft, kHorizontal, kTopRight, width));
  const std::string side = border_line(kVertical, ' ', kVertical, width);
  for (int row = box.top + 1; row <= box.bottom - 1; ++row) {
    con.locate(row, box.left);
    con.print_text(side);
  }
  con.locate(box.bottom, box.left);
  con.print_line(border_line(kBottomLeft, kHorizontal, kBottomRight, width));
}

void draw_key_caption(Console& con, KeyCaption caption) {
  con.set_colours(PcColour::Yellow, PcColour::Red);
  switch (caption) {
    case KeyCaption::F1: con.print_text(" F1"); break;
    case KeyCaption::Space: con.print_text("SPACE"); break;
    case KeyCaption::DownArrow: con.print_text(std::string("  ") + kDownArrow + "  "); break;
  }
  con.set_colours(PcColour::LightGrey, PcColour::Black);
}

void draw_heading(Console& con, PcColour foreground, PcColour background, const FrameBox& box, int text_column,
                  const std::function<void()>& write_text) {
  // The frame's side rows are filled with blanks, so drawing it after the text would wipe the
  // heading.
  draw_frame(con, foreground, background, box);
  con.set_colours(PcColour::White, PcColour::DarkGrey);
  con.locate(box.top + 1, text_column);
  write_text();
  draw_key_caption(con, KeyCaption::F1);
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.print_text(" exits ");
}

}  // namespace veldo
