#include "console/terminal/renderer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "console/terminal/cp437.hpp"

namespace veldo::terminal {
namespace {

constexpr std::uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour order is blue-green-red in the low bits; ANSI order is red-green-blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_linux_console(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

void append_number(std::string& out, int n) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

int digits(int n) { return n >= 100 ? 3 + (n >= 1000) : n >= 10 ? 2 : 1; }

}  // namespace

ColorMode color_support(std::string_view term, std::string_view colorterm) {
  if (is_linux_console(term)) return ColorMode::Ansi16;
  if (iequals(colorterm, "truecolor") || iequals(colorterm, "24bit")) return ColorMode::TrueColor;
  if (term.ends_with("-direct")) return ColorMode::TrueColor;
  return ColorMode::Ansi16;
}

TerminalFeatures terminal_features(std::string_view term, std::string_view colorterm) {
  TerminalFeatures f;
  f.colors = color_support(term, colorterm);
  if (is_linux_console(term)) {
    // The Linux console has one screen, its own cursor-shape sequence, and takes
    // CSI ? u for something else.
    f.alternate_screen = false;
    f.cursor_shape = false;
    f.keyboard_query = false;
  }
  return f;
}

std::uint32_t pc_rgb(int colour) { return kVga[colour & 15]; }

int pc_to_ansi(int colour) { return kPcToAnsi[colour & 7] + (colour & 8); }

Renderer::Renderer(ColorMode colors, bool cursor_shape) : colors_(colors), cursor_shape_(cursor_shape) {
  model_.fill(Cell{' ', Attr::from_colours(7, 0)});
}

void Renderer::resize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  top_ = fits() ? (rows_ - kRows) / 2 + 1 : 1;
  left_ = fits() ? (columns_ - kColumns) / 2 + 1 : 1;
  invalidate();
}

void Renderer::invalidate() {
  shown_valid_ = false;
  notice_shown_ = false;
  at_row_ = at_column_ = 0;
  sgr_fg_ = sgr_bg_ = -1;
  cursor_visible_ = -1;
}

void Renderer::render(const Screen& screen, Cycles now, std::string& out) {
  bool blinks = false;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = screen.cell(r, c);
      model_[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))] = cell;
      blinks |= cell.attr.blink() && cell.ch != ' ' && cell.ch != 0;
    }
  }
  model_blinks_ = blinks;
  model_cursor_ = screen.cursor();
  draw(now, out);
}

void Renderer::refresh(Cycles now, std::string& out) { draw(now, out); }

std::optional<Cycles> Renderer::next_blink_change(Cycles now) const {
  if (!fits() || !model_blinks_) return std::nullopt;
  return Cycles{(now.count() / kBlinkHalf.count() + 1) * kBlinkHalf.count()};
}

Renderer::Shown Renderer::resolve(const Cell& cell, bool blink_on) const {
  Shown s;
  s.ch = cell.ch == 0 || (cell.attr.blink() && !blink_on) ? ' ' : cell.ch;
  s.fg = s.ch == ' ' ? kAnyForeground : static_cast<std::uint8_t>(cell.attr.foreground());
  s.bg = static_cast<std::uint8_t>(cell.attr.background());
  return s;
}

void Renderer::draw(Cycles now, std::string& out) {
  body_.clear();
  if (!fits()) {
    if (!notice_shown_) draw_notice(out);
    return;
  }
  const bool blink_on = blink_visible(now);
  const bool full = !shown_valid_;
  if (full) {
    // Default colours for the margins; autowrap off so that the last cell never scrolls.
    body_ += "\x1b[0m\x1b[?7l\x1b[2J";
    if (cursor_shape_) body_ += "\x1b[3 q";  // blinking underline, as on the PC
    sgr_fg_ = sgr_bg_ = -1;
    at_row_ = at_column_ = 0;
  }
  bool cursor_hidden_for_drawing = false;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const std::size_t i = static_cast<std::size_t>((r - 1) * kColumns + (c - 1));
      const Shown want = resolve(model_[i], blink_on);
      if (!full && want == shown_[i]) continue;
      if (!cursor_hidden_for_drawing && cursor_visible_ != 0) {
        // Terminals without synchronized output would show the cursor racing along.
        body_ += "\x1b[?25l";
        cursor_visible_ = 0;
        cursor_hidden_for_drawing = true;
      }
      const int row = top_ + r - 1;
      const int column = left_ + c - 1;
      if (at_row_ != row || at_column_ != column) {
        const int from = at_column_ - left_ + 1;
        if (at_row_ == row && at_column_ != 0 && from >= 1 && from < c && rewrite_is_cheaper(r, from, c)) {
          for (int g = from; g < c; ++g) put(r, g, shown_[static_cast<std::size_t>((r - 1) * kColumns + (g - 1))]);
        } else {
          move_to(row, column);
        }
      }
      put(r, c, want);
    }
  }
  if (model_cursor_.visible) {
    // Column 81 stands past the end of the row; the cursor shows in column 80.
    const int row = top_ + model_cursor_.row - 1;
    const int column = left_ + std::min(model_cursor_.column, kColumns) - 1;
    if (at_row_ != row || at_column_ != column) move_to(row, column);
    if (cursor_visible_ != 1) {
      body_ += "\x1b[?25h";
      cursor_visible_ = 1;
    }
  } else if (cursor_visible_ != 0) {
    body_ += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  shown_valid_ = true;
  if (body_.empty()) return;
  out += "\x1b[?2026h";
  out += body_;
  out += "\x1b[?2026l";
}

void Renderer::draw_notice(std::string& out) {
  std::string text = "VELDO needs a terminal of 80 x 25; this one is ";
  append_number(text, columns_);
  text += " x ";
  append_number(text, rows_);
  text += '.';
  body_ += "\x1b[0m\x1b[?7l\x1b[2J\x1b[?25l";
  // Word-wrapped to the width, as many lines as there are rows.
  int row = 1;
  std::size_t pos = 0;
  while (pos < text.size() && row <= rows_) {
    std::size_t end = std::min(text.size(), pos + static_cast<std::size_t>(columns_));
    if (end < text.size()) {
      const std::size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > pos) end = space;
    }
    body_ += "\x1b[";
    append_number(body_, row);
    body_ += 'H';
    body_.append(text, pos, end - pos);
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    ++row;
  }
  out += "\x1b[?2026h";
  out += body_;
  out += "\x1b[?2026l";
  notice_shown_ = true;
  shown_valid_ = false;
  at_row_ = at_column_ = 0;
  sgr_fg_ = sgr_bg_ = -1;
  cursor_visible_ = 0;
}

bool Renderer::rewrite_is_cheaper(int r, int from, int to) const {
  // Writing the unchanged cells of a short gap again beats a cursor move when they need
  // no colour change and take fewer bytes.
  if (to - from > 8) return false;
  std::size_t bytes = 0;
  for (int g = from; g < to; ++g) {
    const Shown& s = shown_[static_cast<std::size_t>((r - 1) * kColumns + (g - 1))];
    if (s.bg != sgr_bg_ || (s.fg != kAnyForeground && s.fg != sgr_fg_)) return false;
    bytes += cp437_utf8(s.ch).size();
  }
  return bytes <= move_cost(top_ + r - 1, left_ + to - 1);
}

std::size_t Renderer::move_cost(int row, int column) const {
  std::string probe;
  append_move(probe, row, column);
  return probe.size();
}

void Renderer::append_move(std::string& out, int row, int column) const {
  // Absolute position: CSI row ; column H, with the ones left out.
  const int cup = 3 + ((row == 1 && column == 1) ? 0 : digits(row) + (column == 1 ? 0 : 1 + digits(column)));
  int best = cup;
  enum { Cup, Cr, CrLf, Forward, Back, Column, Down } how = Cup;
  if (at_row_ != 0 && at_column_ != 0) {
    if (row == at_row_) {
      const int n = column - at_column_;
      const int rel = 3 + (std::abs(n) == 1 ? 0 : digits(std::abs(n)));
      const int cha = 3 + (column == 1 ? 0 : digits(column));
      if (column == 1 && 1 < best) best = 1, how = Cr;
      if (rel < best) best = rel, how = n > 0 ? Forward : Back;
      if (cha < best) best = cha, how = Column;
    } else if (row == at_row_ + 1 && column == 1 && 2 < best) {
      best = 2, how = CrLf;  // no scroll: the row below exists
    } else if (column == at_column_ && row > at_row_) {
      const int n = row - at_row_;
      const int down = 3 + (n == 1 ? 0 : digits(n));
      if (down < best) best = down, how = Down;
    }
  }
  auto csi_n = [&](int n, char final_byte, bool omit_one) {
    out += "\x1b[";
    if (!(omit_one && n == 1)) append_number(out, n);
    out += final_byte;
  };
  switch (how) {
    case Cr: out += '\r'; break;
    case CrLf: out += "\r\n"; break;
    case Forward: csi_n(column - at_column_, 'C', true); break;
    case Back: csi_n(at_column_ - column, 'D', true); break;
    case Column: csi_n(column, 'G', true); break;
    case Down: csi_n(row - at_row_, 'B', true); break;
    case Cup:
      out += "\x1b[";
      if (!(row == 1 && column == 1)) {
        append_number(out, row);
        if (column != 1) {
          out += ';';
          append_number(out, column);
        }
      }
      out += 'H';
      break;
  }
}

void Renderer::move_to(int row, int column) {
  append_move(body_, row, column);
  at_row_ = row;
  at_column_ = column;
}

void Renderer::set_colours(const Shown& s) {
  const bool fg = s.fg != kAnyForeground && s.fg != sgr_fg_;
  const bool bg = s.bg != sgr_bg_;
  if (!fg && !bg) return;
  body_ += "\x1b[";
  auto colour = [&](int pc, bool foreground) {
    if (colors_ == ColorMode::TrueColor) {
      const std::uint32_t rgb = pc_rgb(pc);
      body_ += foreground ? "38;2;" : "48;2;";
      append_number(body_, static_cast<int>(rgb >> 16));
      body_ += ';';
      append_number(body_, static_cast<int>((rgb >> 8) & 0xFF));
      body_ += ';';
      append_number(body_, static_cast<int>(rgb & 0xFF));
    } else {
      const int a = pc_to_ansi(pc);
      append_number(body_, (a < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + (a & 7));
    }
  };
  if (fg) {
    colour(s.fg, true);
    sgr_fg_ = s.fg;
  }
  if (bg) {
    if (fg) body_ += ';';
    colour(s.bg, false);
    sgr_bg_ = s.bg;
  }
  body_ += 'm';
}

void Renderer::put(int r, int c, const Shown& s) {
  set_colours(s);
  body_ += cp437_utf8(s.ch);
  shown_[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))] = s;
  const int column = left_ + c - 1;
  if (column < columns_) {
    at_column_ = column + 1;
  } else {
    at_row_ = at_column_ = 0;  // terminals differ about where the cursor stays at the margin
  }
}

}  // namespace veldo::terminal
