#pragma once
// The 25 x 80 text screen: cells, current colours, cursor, and the printing rule.
#include <array>
#include <cstdint>
#include <string_view>

#include "console/pc_display.hpp"

namespace veldo {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kWindowBottom = 24;  // rows 1..24 scroll; row 25 never moves

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr{};
  constexpr bool operator==(const Cell&) const = default;
};

struct Cursor {
  int row = 1;
  int column = 1;  // 1..81; 81 stands past the end of the row
  bool visible = true;
  constexpr bool operator==(const Cursor&) const = default;
};

class Screen {
 public:
  Screen();

  void clear_screen();
  void set_colours(int foreground, int background);
  // A row or column of 0 leaves that coordinate unchanged.
  void locate(int row, int column);
  void set_cursor_visible(bool visible) {
    cursor_.visible = visible;
    ++version_;
  }
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void line_break();
  std::uint8_t char_at(int row, int column) const;

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  const Cursor& cursor() const { return cursor_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  Attr current_attr() const { return Attr::from_colours(foreground_, background_); }
  // A blinking cell shows a character: the screen changes as it blinks.
  bool blinks() const;
  // Bumped on every change of a cell or the cursor, so a presenter can skip idle frames.
  std::uint64_t version() const { return version_; }

 private:
  static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  void scroll_window();

  std::array<Cell, kRows * kColumns> cells_;
  Cursor cursor_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint64_t version_ = 0;
  // No text was printed in a blinking colour since the last clear (a blank shows nothing,
  // and a cell changes only with its colours): blinks() need not look at every cell, as it
  // would at every frame shown.
  bool blink_free_ = true;
};

}  // namespace veldo
