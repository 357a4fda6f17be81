#pragma once
// Brings a terminal from what it shows to the 80 x 25 model: only the cells that changed,
// with short cursor moves and few colour changes, inside synchronized-output brackets.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/cycles.hpp"
#include "console/screen.hpp"

namespace veldo::terminal {

enum class ColorMode : std::uint8_t {
  Ansi16,     // SGR 30-37, 90-97 and 40-47: the terminal's own palette
  TrueColor,  // SGR 38;2 and 48;2 with the PC's own colours
};

// 24-bit colour where COLORTERM says so; the Linux console only has its 16.
ColorMode color_support(std::string_view term, std::string_view colorterm);

// What the terminal can do beyond plain VT100 drawing.
struct TerminalFeatures {
  ColorMode colors = ColorMode::Ansi16;
  bool alternate_screen = true;  // CSI ? 1049 h
  bool cursor_shape = true;      // DECSCUSR (CSI n SP q)
  bool keyboard_query = true;    // worth asking for the kitty keyboard protocol
};

TerminalFeatures terminal_features(std::string_view term, std::string_view colorterm);

// The standard VGA values of the 16 PC text colours, 0xRRGGBB.
std::uint32_t pc_rgb(int colour);
// The ANSI colour index (0-15) that shows a PC colour: PC blue is 1, ANSI blue is 4.
int pc_to_ansi(int colour);

class Renderer {
 public:
  // Half a blink cycle: a blinking cell shows this long, then is blank this long.
  static constexpr Cycles kBlinkHalf{kCyclesPerSecond * 16 / 70};

  explicit Renderer(ColorMode colors = ColorMode::Ansi16, bool cursor_shape = true);

  // The terminal's size in cells. A change repaints everything at the next frame.
  void resize(int columns, int rows);
  // The terminal may show anything now (after a reset or a stop): repaint everything.
  void invalidate();

  // Takes `screen` as the model and appends to `out` what brings the terminal to it at
  // time `now` (which decides the blink phase). Nothing is appended when nothing changed.
  void render(const Screen& screen, Cycles now, std::string& out);
  // Draws the last model again at `now`: for a blink flip or after a resize.
  void refresh(Cycles now, std::string& out);

  // When the blink phase next changes what the terminal shows; nullopt while no blinking
  // cell is visible, so that an idle program need not wake.
  std::optional<Cycles> next_blink_change(Cycles now) const;
  bool fits() const { return columns_ >= kColumns && rows_ >= kRows; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  static bool blink_visible(Cycles now) { return (now.count() / kBlinkHalf.count()) % 2 == 0; }

 private:
  // A cell as the terminal shows it. A blank's foreground is invisible and never set.
  struct Shown {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    bool operator==(const Shown&) const = default;
  };
  static constexpr std::uint8_t kAnyForeground = 0xFF;

  Shown resolve(const Cell& cell, bool blink_on) const;
  void draw(Cycles now, std::string& out);
  void draw_notice(std::string& out);
  void move_to(int row, int column);
  void set_colours(const Shown& s);
  bool rewrite_is_cheaper(int row, int from, int to) const;
  void put(int model_row, int model_column, const Shown& s);
  std::size_t move_cost(int row, int column) const;
  void append_move(std::string& out, int row, int column) const;

  ColorMode colors_;
  bool cursor_shape_;
  int columns_ = kColumns;
  int rows_ = kRows;
  int top_ = 1;   // terminal row of model row 1
  int left_ = 1;  // terminal column of model column 1

  std::array<Cell, kRows * kColumns> model_{};
  Cursor model_cursor_{};
  bool model_blinks_ = false;

  std::array<Shown, kRows * kColumns> shown_{};
  bool shown_valid_ = false;
  bool notice_shown_ = false;
  // What the terminal is known to be at: 0 (or -1) for unknown.
  int at_row_ = 0;
  int at_column_ = 0;
  int sgr_fg_ = -1;
  int sgr_bg_ = -1;
  int cursor_visible_ = -1;

  std::string body_;  // the frame being built, without its brackets
};

}  // namespace veldo::terminal
