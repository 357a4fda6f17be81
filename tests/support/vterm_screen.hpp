#pragma once
// A real terminal emulator (libvterm) in memory: the tests feed it what the program writes
// and read back every cell, its colours and the cursor.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace veldo::test {

struct VtermColour {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb } kind = Kind::Default;
  std::uint32_t value = 0;  // the index, or 0xRRGGBB
  bool operator==(const VtermColour&) const = default;
};

std::string describe(const VtermColour& c);
inline void PrintTo(const VtermColour& c, std::ostream* os) { *os << describe(c); }

struct VtermCell {
  char32_t glyph = U' ';
  VtermColour fg;
  VtermColour bg;
  bool reverse = false;  // SGR 7: the glyph in the background's colour on the foreground's
};

// The one colour a cell shows over its whole area: a full block's foreground or a blank's
// background; nullopt for any other glyph. A renderer may draw either for the other.
std::optional<VtermColour> solid_colour(const VtermCell& cell);

class VtermScreen {
 public:
  // `utf8` false: a terminal in a locale of single bytes, which takes 0x80-0x9F as controls.
  VtermScreen(int columns, int rows, bool utf8 = true);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int columns, int rows);
  // Rows and columns from 1, as the program counts them.
  VtermCell cell(int row, int column) const;
  std::string row_text(int row, int from = 1, int count = -1) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blink() const { return cursor_blink_; }
  bool alternate_screen() const { return alt_screen_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // What the emulator answered (device attributes and the like), taken.
  std::string take_answers();

  // Called back by the emulator.
  void on_prop(int prop, const void* value);
  void on_output(const char* s, std::size_t len) { answers_.append(s, len); }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 1;
  bool cursor_blink_ = true;
  bool alt_screen_ = false;
  bool utf8_;
  std::string answers_;
  std::string carry_;
};

}  // namespace veldo::test
