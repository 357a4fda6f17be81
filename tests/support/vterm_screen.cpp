/*
 * Feeds terminal output to a libvterm emulator and turns the result into plain cells, text and
 * cursor positions that tests can compare. Bytes enter through feed(); while it runs, libvterm
 * calls back with property changes and answers, which are kept in the object's fields. Cells and
 * the cursor position are instead read from libvterm on demand. libvterm counts rows and columns
 * from 0 and callers from 1, so each read converts.
 */
#include "support/vterm_screen.hpp"

#include <vterm.h>

#include <sstream>

#include "console/pc_display.hpp"

namespace veldo::test {
namespace {

VtermColour colour_of(const VTermColor& c, bool foreground) {
  // Default has to be tested first: libvterm marks it with a flag beside the indexed or RGB type,
  // so a default colour would also match one of the cases below.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return {VtermColour::Kind::Indexed, c.indexed.idx};
  return {VtermColour::Kind::Rgb,
          (static_cast<std::uint32_t>(c.rgb.red) << 16) | (static_cast<std::uint32_t>(c.rgb.green) << 8) | c.rgb.blue};
}

int settermprop(VTermProp prop, VTermValue* val, void* user) {
  static_cast<VtermScreen*>(user)->on_prop(static_cast<int>(prop), val);
  return 1;
}

void output(const char* s, size_t len, void* user) { static_cast<VtermScreen*>(user)->on_output(s, len); }

// Static because libvterm keeps the pointer rather than a copy. Callbacks left null are skipped.
const VTermScreenCallbacks kCallbacks = [] {
  VTermScreenCallbacks cb{};
  cb.settermprop = settermprop;
  return cb;
}();

}  // namespace

std::string describe(const VtermColour& c) {
  std::ostringstream s;
  s << (c.kind == VtermColour::Kind::Default   ? "default"
        : c.kind == VtermColour::Kind::Indexed ? "index "
                                               : "rgb ")
    << std::hex;
  // Still in hex, so index 12 reads "index c".
  if (c.kind != VtermColour::Kind::Default) s << c.value;
  return s.str();
}

std::optional<VtermColour> solid_colour(const VtermCell& cell) {
  if (cell.glyph == U'\u2588') return cell.fg;
  if (cell.glyph == U' ') return cell.bg;
  return std::nullopt;
}

VtermScreen::VtermScreen(int columns, int rows, bool utf8) : columns_(columns), rows_(rows), utf8_(utf8) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  vterm_output_set_callback(vt_, output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Without this libvterm has no second buffer and refuses the switch, so alt_screen_ would stay
  // false.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // Comes after the callbacks are set, so that the cursor properties the reset reports reach the
  // fields.
  vterm_screen_reset(screen_, 1);
}

// Frees the screen too, so screen_ needs no call of its own.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  // libvterm 0.1.4 turns a character into U+FFFD when a write ends inside it right after
  // plain ASCII; a real terminal reads any split. Hold an unfinished character back.
  std::string data = carry_ + std::string(bytes);
  carry_.clear();
  std::size_t lead = data.size();
  // Three bytes back are enough, as an unfinished character has at most three. For 41 E2 96 the
  // loop passes 96, stops at E2 and sets lead to 1; E2 needs 3 bytes and 2 are there, so E2 96
  // waits for the next feed. Without UTF-8 nothing is held back.
  for (std::size_t back = 1; utf8_ && back <= 3 && back <= data.size(); ++back) {
    const auto b = static_cast<unsigned char>(data[data.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0xC0) lead = data.size() - back;
    break;
  }
  if (lead < data.size()) {
    const auto b = static_cast<unsigned char>(data[lead]);
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (data.size() - lead < need) {
      carry_ = data.substr(lead);
      data.resize(lead);
    }
  }
  if (!data.empty()) vterm_input_write(vt_, data.data(), data.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

void VtermScreen::on_prop(int prop, const void* value) {
  const auto* v = static_cast<const VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: cursor_visible_ = v->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE: cursor_shape_ = v->number; break;
    case VTERM_PROP_CURSORBLINK: cursor_blink_ = v->boolean != 0; break;
    case VTERM_PROP_ALTSCREEN: alt_screen_ = v->boolean != 0; break;
    default: break;
  }
}

VtermCell VtermScreen::cell(int row, int column) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  VtermCell out;
  // An erased cell holds 0 and reads as a blank. Combining marks after the first code point are
  // dropped.
  out.glyph = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  out.fg = colour_of(c.fg, true);
  out.bg = colour_of(c.bg, false);
  // The colours stay unswapped; the caller applies the flag.
  out.reverse = c.attrs.reverse != 0;
  return out;
}

std::string VtermScreen::row_text(int row, int from, int count) const {
  std::string s;
  // A negative count means up to the right edge. From 22 with count 5 the last column is 26.
  const int last = count < 0 ? columns_ : std::min(columns_, from + count - 1);
  for (int c = from; c <= last; ++c) veldo::append_utf8(s, cell(row, c).glyph);
  return s;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string VtermScreen::take_answers() {
  std::string out;
  // Leaves answers_ empty, so the next call returns only what came later.
  out.swap(answers_);
  return out;
}

}  // namespace veldo::test
