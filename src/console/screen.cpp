#include "console/screen.hpp"

#include <algorithm>

namespace veldo {

Screen::Screen() { cells_.fill(Cell{' ', Attr::from_colours(7, 0)}); }

void Screen::clear_screen() {
  cells_.fill(Cell{' ', current_attr()});
  blink_free_ = true;  // blanks show nothing, blinking or not
  cursor_.row = 1;
  cursor_.column = 1;
  ++version_;
}

void Screen::set_colours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void Screen::locate(int row, int column) {
  if (row != 0) cursor_.row = row;
  if (column != 0) cursor_.column = column;
  ++version_;
}

void Screen::print_text(std::string_view text) {
  const int c = cursor_.column;
  // Fit test: a text that does not fit into the rest of its row starts on the next one;
  // a text that starts in column 1 is never moved.
  if (c > 1 && static_cast<long>(text.size()) > 81 - c) line_break();
  // Row by row: a long text wraps at column 81, as each character would on its own.
  const Attr attr = current_attr();
  if (attr.blink() && !text.empty()) blink_free_ = false;
  while (!text.empty()) {
    if (cursor_.column == 81) line_break();
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(81 - cursor_.column));
    Cell* out = &cells_[index(cursor_.row, cursor_.column)];
    for (std::size_t i = 0; i < n; ++i) out[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
    cursor_.column += static_cast<int>(n);
    text.remove_prefix(n);
  }
  ++version_;
}

void Screen::print_line(std::string_view text) {
  print_text(text);
  line_break();
}

void Screen::line_break() {
  cursor_.column = 1;
  if (cursor_.row <= 23) {
    ++cursor_.row;
  } else {
    cursor_.row = kWindowBottom;
    scroll_window();
  }
  ++version_;
}

void Screen::scroll_window() {
  std::copy(cells_.begin() + kColumns, cells_.begin() + kWindowBottom * kColumns, cells_.begin());
  std::fill(cells_.begin() + (kWindowBottom - 1) * kColumns, cells_.begin() + kWindowBottom * kColumns,
            Cell{' ', current_attr()});
}

bool Screen::blinks() const {
  if (blink_free_) return false;
  // No early exit, so that the compiler takes the cells many at a time.
  bool any = false;
  for (const Cell& c : cells_) any |= c.attr.blink() && !shows_blank(c.ch);
  return any;
}

std::uint8_t Screen::char_at(int row, int column) const {
  const std::uint8_t ch = cell(row, column).ch;
  return ch == 0 ? 32 : ch;
}

}  // namespace veldo
