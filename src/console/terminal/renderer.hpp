#pragma once
// Brings a terminal from what it shows to the 80 x 25 model: only the cells that changed,
// with short cursor moves and few colour changes, inside synchronized-output brackets, in
// the bytes the terminal and the locale take (UTF-8, or ASCII and the line-drawing set).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"
#include "console/terminal/terminal_features.hpp"

namespace veldo::terminal {

// The ANSI colour index (0-15) that shows a PC colour: PC blue is 1, ANSI blue is 4.
int pc_to_ansi(int colour);

class Renderer {
 public:
  explicit Renderer(TerminalFeatures features = {});

  // The terminal's size in cells. A change repaints everything at the next frame.
  void resize(int columns, int rows);
  // The terminal may show anything now (after a reset or a stop): repaint everything.
  void invalidate();

  // Takes `screen` as the model, its blinking cells shown or blank as `blink_on` says, and
  // appends to `out` what brings the terminal to it. Nothing is appended when nothing changed.
  void render(const Screen& screen, bool blink_on, std::string& out);
  // Draws the last model again: after a resize or anything that may have changed the terminal.
  void refresh(std::string& out);
  bool fits() const { return columns_ >= kColumns && rows_ >= kRows; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  static constexpr std::uint8_t kAny = 0xFF;  // a colour that does not matter, or is unknown

  // A cell as the terminal shows it. A blank's foreground is invisible and kAny; a full
  // block that shows alike as a blank in its colour is kept as that blank, marked `block`:
  // it may be sent either way, where a true blank is only ever sent as a blank, so that no
  // terminal's line spacing or contrast setting, nor a copy of the screen, shows blocks
  // where the screen has none.
  struct Look {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    bool block = false;
    bool operator==(const Look&) const = default;
  };
  // The bytes that show a code, in the line-drawing set or not.
  struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
    bool line = false;
    std::string_view text() const { return {bytes.data(), size}; }
  };
  // One way to draw a look: a code in these colours (kAny: whatever is set).
  struct Way {
    std::uint8_t code = ' ';
    std::uint8_t fg = kAny;
    std::uint8_t bg = kAny;
  };
  // Cells of one row with the same look, written together or skipped with a cursor move.
  struct Run {
    int from = 0;  // model column
    int count = 0;
    Look look;
    bool gap = false;        // unchanged cells between changed ones
    bool gap_start = false;  // the first run of its gap
    int gap_end = 0;         // the last model column of its gap
  };
  // What the terminal's attributes are, as far as the renderer knows.
  struct Pen {
    std::uint8_t fg = kAny;
    std::uint8_t bg = kAny;
    bool line = false;  // switched to the line-drawing set
    // The code being written and how many of it in a row, held back so that one REP can
    // write them all; -1 once sent.
    int repeating = -1;
    int repeated = 0;
  };

  Look resolve(const Cell& cell, bool blink_on) const;
  void resolve_row(int model_row);
  // Without colours: light on dark as it is, dark on light in reverse video.
  Look resolve_mono(const Cell& cell, bool blink_on) const;
  void draw(std::string& out);
  void draw_notice(std::string& out);
  void draw_row(int model_row, const std::array<Look, kColumns>& want, bool full);
  int ways_of(const Look& look, std::array<Way, 2>& ways) const;
  std::size_t cost(const Pen& pen, const Way& way, int count, Pen& after) const;
  std::size_t glyphs_cost(const Glyph& g, int count) const;
  void write_run(int model_row, const Run& run, const Way& way);
  void flush_repeat();
  void move_to(int row, int column);
  void set_pen(const Way& way);
  std::size_t move_cost(int from_row, int from_column, int row, int column) const;
  void append_move(std::string& out, int from_row, int from_column, int row, int column) const;

  TerminalFeatures features_;
  std::array<Glyph, 256> glyphs_{};
  std::array<std::string, 16> fg_sgr_;  // the SGR parameters of each PC colour
  std::array<std::string, 16> bg_sgr_;
  int columns_ = kColumns;
  int rows_ = kRows;
  int top_ = 1;   // terminal row of model row 1
  int left_ = 1;  // terminal column of model column 1

  std::array<Cell, kRows * kColumns> model_{};
  Cursor model_cursor_{};
  bool blink_on_ = true;
  // The model's looks in the phase `blink_on_`, worked out again only for the rows that
  // changed: a frame mostly changes a few rows, and each look costs a lookup or two.
  std::array<Look, kRows * kColumns> looks_{};
  std::array<bool, kRows> row_blinks_{};  // a cell of the row blinks
  // Rows whose looks changed since the last frame; every other row shows as its looks.
  std::array<bool, kRows> row_changed_{};

  std::array<Look, kRows * kColumns> shown_{};
  bool shown_valid_ = false;
  bool notice_shown_ = false;
  // Where the terminal's cursor is known to be: 0 for unknown.
  int at_row_ = 0;
  int at_column_ = 0;
  Pen pen_;
  int cursor_visible_ = -1;

  std::string body_;  // the frame being built, without its brackets
  // The row being planned, kept to spare allocations.
  std::vector<Run> runs_;
  std::vector<std::uint8_t> choices_;
  // One way to have drawn the runs so far: where it leaves the pen, at what cost.
  struct Node {
    Pen pen;
    bool skipping = false;  // moving over a gap
    std::size_t cost = 0;
    int prev = -1;
    std::uint8_t choice = 0;  // a way's index, or kSkip
  };
  static constexpr std::uint8_t kSkip = 0xFF;
  std::vector<Node> nodes_;
};

}  // namespace veldo::terminal
