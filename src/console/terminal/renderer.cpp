#include "console/terminal/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "console/pc_display.hpp"
#include "console/terminal/cp437.hpp"

namespace veldo::terminal {
namespace {

// PC colour order is blue-green-red in the low bits; ANSI order is red-green-blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

int digits(int n) { return n >= 100 ? 3 + (n >= 1000) : n >= 10 ? 2 : 1; }

}  // namespace

int pc_to_ansi(int colour) { return kPcToAnsi[colour & 7] + (colour & 8); }

namespace {

// The longest stretch of unchanged cells worth writing again instead of moving over it.
constexpr int kLongestRewrite = 16;
// The full block: where the terminal shows it alike, a blank in its colour.
constexpr auto kBlockCode = static_cast<std::uint8_t>(kFullBlock);

// CSI n b: n more of the character just written.
std::size_t repeat_cost(int more) { return 3 + (more == 1 ? 0 : static_cast<std::size_t>(digits(more))); }

}  // namespace

Renderer::Renderer(TerminalFeatures features) : features_(std::move(features)) {
  model_.fill(Cell{' ', Attr::from_colours(7, 0)});
  for (int code = 0; code < 256; ++code) {
    Glyph& g = glyphs_[static_cast<std::size_t>(code)];
    std::string_view text = cp437_utf8(static_cast<std::uint8_t>(code));
    char single = 0;
    if (!features_.utf8) {
      const AsciiStandIn stand_in = cp437_ascii(static_cast<std::uint8_t>(code));
      const char line = features_.lines.available() && stand_in.line != 0 ? features_.lines.byte_for(stand_in.line) : 0;
      g.line = line != 0;
      single = g.line ? line : stand_in.ascii;
      text = std::string_view(&single, 1);
    }
    std::copy(text.begin(), text.end(), g.bytes.begin());
    g.size = static_cast<std::uint8_t>(text.size());
  }
  // Without colours a look's background is 0 for plain and 1 for reverse video.
  // SGR 27 is no VT100's: plain is SGR 0, which has no colours to reset here.
  if (features_.colors == ColorMode::Mono) bg_sgr_ = {"0", "7"};
  for (int pc = 0; pc < 16 && features_.colors != ColorMode::Mono; ++pc) {
    std::string& fg = fg_sgr_[static_cast<std::size_t>(pc)];
    std::string& bg = bg_sgr_[static_cast<std::size_t>(pc)];
    if (features_.colors == ColorMode::TrueColor) {
      const std::uint32_t rgb = pc_rgb(pc);
      for (std::string* s : {&fg, &bg}) {
        *s = s == &fg ? "38;2;" : "48;2;";
        append_number(*s, static_cast<int>(rgb >> 16));
        *s += ';';
        append_number(*s, static_cast<int>((rgb >> 8) & 0xFF));
        *s += ';';
        append_number(*s, static_cast<int>(rgb & 0xFF));
      }
    } else {
      const int a = pc_to_ansi(pc);
      append_number(fg, (a < 8 ? 30 : 90) + (a & 7));
      append_number(bg, (a < 8 ? 40 : 100) + (a & 7));
    }
  }
  for (int r = 1; r <= kRows; ++r) resolve_row(r);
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
  pen_ = Pen{};
  cursor_visible_ = -1;
}

// Rows of the model are compared and copied as bytes.
static_assert(std::has_unique_object_representations_v<Cell>);

void Renderer::render(const Screen& screen, bool blink_on, std::string& out) {
  const bool flipped = blink_on != blink_on_;
  blink_on_ = blink_on;
  for (int r = 1; r <= kRows; ++r) {
    Cell* row = &model_[static_cast<std::size_t>((r - 1) * kColumns)];
    const Cell* given = &screen.cell(r, 1);
    if (std::memcmp(row, given, kColumns * sizeof(Cell)) != 0) {
      std::memcpy(row, given, kColumns * sizeof(Cell));
      resolve_row(r);
    } else if (flipped && row_blinks_[static_cast<std::size_t>(r - 1)]) {
      resolve_row(r);
    }
  }
  model_cursor_ = screen.cursor();
  draw(out);
}

void Renderer::resolve_row(int r) {
  const std::size_t start = static_cast<std::size_t>((r - 1) * kColumns);
  bool blinks = false;
  for (std::size_t i = start; i < start + kColumns; ++i) {
    looks_[i] = resolve(model_[i], blink_on_);
    blinks |= model_[i].attr.blink();
  }
  row_blinks_[static_cast<std::size_t>(r - 1)] = blinks;
  row_changed_[static_cast<std::size_t>(r - 1)] = true;
}

void Renderer::refresh(std::string& out) { draw(out); }

Renderer::Look Renderer::resolve(const Cell& cell, bool blink_on) const {
  if (features_.colors == ColorMode::Mono) return resolve_mono(cell, blink_on);
  const std::uint8_t code = cell.ch == 0 || (cell.attr.blink() && !blink_on) ? std::uint8_t{' '} : cell.ch;
  const auto fg = static_cast<std::uint8_t>(cell.attr.foreground());
  const auto bg = static_cast<std::uint8_t>(cell.attr.background());
  // Where the locale takes no block character, the blank is the only way to show one.
  if (code == kBlockCode && (!features_.utf8 || features_.same_behind(fg))) return {' ', kAny, fg, true};
  const Glyph& g = glyphs_[code];
  if (g.text() == " " && !g.line) return {' ', kAny, bg};
  return {code, fg, bg};
}

Renderer::Look Renderer::resolve_mono(const Cell& cell, bool blink_on) const {
  auto luminance = [](int colour) {
    const std::uint32_t rgb = pc_rgb(colour);
    return 2126 * (rgb >> 16) + 7152 * ((rgb >> 8) & 0xFF) + 722 * (rgb & 0xFF);
  };
  const std::uint8_t code = cell.ch == 0 || (cell.attr.blink() && !blink_on) ? std::uint8_t{' '} : cell.ch;
  const auto fg = luminance(cell.attr.foreground());
  const auto bg = luminance(cell.attr.background());
  // A full block shows its foreground whole: lit where that is the lighter colour.
  if (code == kBlockCode) return {' ', kAny, static_cast<std::uint8_t>(fg > bg)};
  const Glyph& g = glyphs_[code];
  const auto reverse = static_cast<std::uint8_t>(bg > fg);
  if (g.text() == " " && !g.line) return {' ', kAny, reverse};
  return {code, kAny, reverse};
}

int Renderer::ways_of(const Look& look, std::array<Way, 2>& ways) const {
  if (look.ch != ' ') {
    ways[0] = {look.ch, look.fg, look.bg};
    return 1;
  }
  // A blank; a full block also as itself, where the locale takes it.
  ways[0] = {' ', kAny, look.bg};
  if (!look.block || !features_.utf8) return 1;
  ways[1] = {kBlockCode, look.bg, kAny};
  return 2;
}

std::size_t Renderer::glyphs_cost(const Glyph& g, int count) const {
  const std::size_t each = g.size * static_cast<std::size_t>(count);
  if (!features_.repeat || count < 2 || (g.size > 1 && !features_.repeat_multibyte)) return each;
  return std::min(each, g.size + repeat_cost(count - 1));
}

std::size_t Renderer::cost(const Pen& pen, const Way& way, int count, Pen& after) const {
  after = pen;
  std::size_t n = 0;
  const bool fg = way.fg != kAny && way.fg != pen.fg;
  const bool bg = way.bg != kAny && way.bg != pen.bg;
  if (fg || bg) {
    n += 3 + (fg ? fg_sgr_[way.fg].size() : 0) + (bg ? bg_sgr_[way.bg].size() : 0) + (fg && bg ? 1 : 0);
    if (fg) after.fg = way.fg;
    if (bg) after.bg = way.bg;
  }
  const Glyph& g = glyphs_[way.code];
  // A blank is a blank in the line-drawing set too.
  if (way.code != ' ' && g.line != pen.line) {
    n += g.line ? features_.lines.enter.size() : features_.lines.exit.size();
    after.line = g.line;
  }
  // Nothing in between: the same code goes on where the last run left it.
  const bool goes_on = n == 0 && pen.repeating == way.code;
  after.repeating = way.code;
  after.repeated = goes_on ? pen.repeated + count : count;
  return n + glyphs_cost(g, after.repeated) - (goes_on ? glyphs_cost(g, pen.repeated) : 0);
}

void Renderer::draw(std::string& out) {
  body_.clear();
  if (!fits()) {
    if (!notice_shown_) draw_notice(out);
    return;
  }
  const bool full = !shown_valid_;
  if (full) {
    // Default colours for the margins; autowrap off so that the last cell never scrolls;
    // the whole screen as scroll region, so that a line feed never scrolls either.
    body_ += "\x1b[0m\x1b[?7l\x1b[r\x1b[2J";
    if (features_.cursor_shape) body_ += "\x1b[3 q";  // blinking underline, as on the PC
    if (!features_.utf8 && features_.lines.available()) body_ += features_.lines.enable + features_.lines.exit;
    pen_ = Pen{};
    at_row_ = at_column_ = 0;
  }
  bool cursor_hidden_for_drawing = false;
  std::array<Look, kColumns> want;
  for (int r = 1; r <= kRows; ++r) {
    // A row drawn before shows its looks, unless they changed since.
    const bool looks_changed = std::exchange(row_changed_[static_cast<std::size_t>(r - 1)], false);
    if (!full && !looks_changed) continue;
    bool changed = full;
    for (int c = 1; c <= kColumns; ++c) {
      const std::size_t i = static_cast<std::size_t>((r - 1) * kColumns + (c - 1));
      want[static_cast<std::size_t>(c - 1)] = looks_[i];
      changed |= want[static_cast<std::size_t>(c - 1)] != shown_[i];
    }
    if (!changed) continue;
    if (!cursor_hidden_for_drawing && cursor_visible_ != 0 && features_.hide_cursor) {
      // Terminals without synchronized output would show the cursor racing along.
      body_ += "\x1b[?25l";
      cursor_visible_ = 0;
      cursor_hidden_for_drawing = true;
    }
    draw_row(r, want, full);
  }
  if (pen_.line) {
    // Whatever is written next, by anyone, is text.
    body_ += features_.lines.exit;
    pen_.line = false;
  }
  if (model_cursor_.visible) {
    // Column 81 stands past the end of the row; the cursor shows in column 80.
    const int row = top_ + model_cursor_.row - 1;
    const int column = left_ + std::min(model_cursor_.column, kColumns) - 1;
    if (at_row_ != row || at_column_ != column) move_to(row, column);
    if (cursor_visible_ != 1 && features_.hide_cursor) {
      body_ += "\x1b[?25h";
      cursor_visible_ = 1;
    }
  } else if (cursor_visible_ != 0 && features_.hide_cursor) {
    body_ += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  shown_valid_ = true;
  if (body_.empty()) return;
  out += "\x1b[?2026h";
  out += body_;
  out += "\x1b[?2026l";
}

void Renderer::draw_row(int r, const std::array<Look, kColumns>& want, bool full) {
  const Look* shown = &shown_[static_cast<std::size_t>((r - 1) * kColumns)];
  auto changed = [&](int c) { return full || want[static_cast<std::size_t>(c - 1)] != shown[c - 1]; };
  auto look_at = [&](int c) { return want[static_cast<std::size_t>(c - 1)]; };
  int first = 1;
  while (!changed(first)) ++first;
  int last = kColumns;
  while (!changed(last)) --last;

  // The row as runs of equal looks: the changed cells, and the unchanged gaps between.
  runs_.clear();
  for (int c = first; c <= last;) {
    const bool gap = !changed(c);
    int end = c;
    while (end < last && changed(end + 1) != gap) ++end;
    for (int k = c; k <= end;) {
      int m = k;
      while (m < end && look_at(m + 1) == look_at(k)) ++m;
      runs_.push_back(Run{k, m - k + 1, look_at(k), gap, gap && k == c, end});
      k = m + 1;
    }
    c = end + 1;
  }

  // The cheapest bytes for the row: at each run, every way to draw it (or, in a gap, a
  // cursor move over it) from every pen the runs before can leave.
  std::vector<Node>& nodes = nodes_;
  nodes.clear();
  flush_repeat();  // a move comes first
  nodes.push_back({pen_, false, 0, -1, kSkip});
  std::size_t layer = 0;
  const int row = top_ + r - 1;
  for (const Run& run : runs_) {
    const std::size_t begin = nodes.size();
    auto add = [&](const Node& n) {
      for (std::size_t i = begin; i < nodes.size(); ++i) {
        Node& o = nodes[i];
        if (o.skipping == n.skipping && o.pen.fg == n.pen.fg && o.pen.bg == n.pen.bg && o.pen.line == n.pen.line &&
            o.pen.repeating == n.pen.repeating) {
          if (n.cost < o.cost) o = n;
          return;
        }
      }
      nodes.push_back(n);
    };
    std::array<Way, 2> ways;
    const int way_count = ways_of(run.look, ways);
    for (std::size_t p = layer; p < begin; ++p) {
      const Node from = nodes[p];
      const int prev = static_cast<int>(p);
      if (run.gap && run.gap_start) {
        const std::size_t move = move_cost(row, left_ + run.from - 1, row, left_ + run.gap_end);
        Pen moved = from.pen;
        moved.repeating = -1;
        add({moved, true, from.cost + move, prev, kSkip});
        if (run.gap_end - run.from + 1 > kLongestRewrite) continue;
      } else if (run.gap && from.skipping) {
        add({from.pen, true, from.cost, prev, kSkip});
        continue;
      }
      for (int w = 0; w < way_count; ++w) {
        Pen after;
        const std::size_t c = cost(from.pen, ways[static_cast<std::size_t>(w)], run.count, after);
        add({after, false, from.cost + c, prev, static_cast<std::uint8_t>(w)});
      }
    }
    layer = begin;
  }
  std::size_t best = layer;
  for (std::size_t i = layer; i < nodes.size(); ++i) {
    if (nodes[i].cost < nodes[best].cost) best = i;
  }
  choices_.assign(runs_.size(), kSkip);
  for (int i = static_cast<int>(best), k = static_cast<int>(runs_.size()) - 1; k >= 0;
       i = nodes[static_cast<std::size_t>(i)].prev, --k) {
    choices_[static_cast<std::size_t>(k)] = nodes[static_cast<std::size_t>(i)].choice;
  }

  const int column = left_ + first - 1;
  if (at_row_ != row || at_column_ != column) move_to(row, column);
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    const Run& run = runs_[k];
    if (choices_[k] == kSkip) {
      if (run.gap_start) move_to(row, left_ + run.gap_end);
      continue;
    }
    std::array<Way, 2> ways;
    ways_of(run.look, ways);
    write_run(r, run, ways[choices_[k]]);
  }
  flush_repeat();
}

void Renderer::write_run(int r, const Run& run, const Way& way) {
  const Glyph& g = glyphs_[way.code];
  const bool colours = (way.fg != kAny && way.fg != pen_.fg) || (way.bg != kAny && way.bg != pen_.bg);
  const bool set = way.code != ' ' && g.line != pen_.line;
  if (!colours && !set && pen_.repeating == way.code) {
    pen_.repeated += run.count;
  } else {
    flush_repeat();
    set_pen(way);
    if (set) {
      body_ += g.line ? features_.lines.enter : features_.lines.exit;
      pen_.line = g.line;
    }
    pen_.repeating = way.code;
    pen_.repeated = run.count;
  }
  for (int c = run.from; c < run.from + run.count; ++c)
    shown_[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))] = run.look;
  const int last = left_ + run.from + run.count - 2;
  if (last < columns_) {
    at_column_ = last + 1;
  } else {
    at_row_ = at_column_ = 0;  // terminals differ about where the cursor stays at the margin
  }
}

void Renderer::flush_repeat() {
  if (pen_.repeating < 0) return;
  const Glyph& g = glyphs_[static_cast<std::size_t>(pen_.repeating)];
  const int count = pen_.repeated;
  body_ += g.text();
  if (count > 1 && glyphs_cost(g, count) < g.size * static_cast<std::size_t>(count)) {
    body_ += "\x1b[";
    if (count > 2) append_number(body_, count - 1);
    body_ += 'b';
  } else {
    for (int i = 1; i < count; ++i) body_ += g.text();
  }
  pen_.repeating = -1;
  pen_.repeated = 0;
}

void Renderer::draw_notice(std::string& out) {
  std::string text = "VELDO needs a terminal of 80 x 25; this one is ";
  append_number(text, columns_);
  text += " x ";
  append_number(text, rows_);
  text += '.';
  // What to do about it: most windows open one row short.
  std::string grow;
  auto more = [&](int n, std::string_view one, std::string_view many) {
    if (n <= 0) return;
    if (!grow.empty()) grow += " and ";
    if (n == 1) {
      grow += one;
    } else {
      append_number(grow, n);
      grow += many;
    }
  };
  more(kRows - rows_, "one row taller", " rows taller");
  more(kColumns - columns_, "one column wider", " columns wider");
  text += " Make the window " + grow + ": drag its edge, or set its size in the terminal's settings.";
  body_ += "\x1b[0m\x1b[?7l\x1b[2J";
  if (features_.hide_cursor) body_ += "\x1b[?25l";
  if (!features_.utf8 && features_.lines.available()) body_ += features_.lines.exit;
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
  pen_ = Pen{};
  cursor_visible_ = 0;
}

namespace {

// How to get from one cell to another: absolute, or down and then across.
struct Move {
  enum class Across : std::uint8_t { None, Backspaces, Forward, Back, Return, ReturnForward, Column };
  bool absolute = true;
  bool line_feeds = false;  // down by line feeds, else by CSI n B
  Across across = Across::None;
  std::size_t size = 0;
};

// CSI n X with n = 1 left out.
std::size_t csi_size(int n) { return 3 + (n == 1 ? 0 : static_cast<std::size_t>(digits(n))); }

Move plan_move(int from_row, int from_column, int row, int column, bool column_address) {
  Move m;
  // CSI row ; column H, with the ones left out.
  m.size = 3 + ((row == 1 && column == 1) ? 0 : digits(row) + (column == 1 ? 0 : 1 + digits(column)));
  if (from_row == 0 || from_column == 0 || row < from_row) return m;
  // Output is raw (no OPOST), so a line feed keeps the column; it never scrolls, as the
  // row below exists.
  const int down = row - from_row;
  const bool line_feeds = down <= 3;
  const std::size_t down_size = line_feeds ? static_cast<std::size_t>(down) : csi_size(down);
  Move::Across across = Move::Across::None;
  std::size_t across_size = 0;
  if (column != from_column) {
    auto consider = [&](Move::Across how, std::size_t size) {
      if (across == Move::Across::None || size < across_size) across = how, across_size = size;
    };
    if (column < from_column && from_column - column <= 3) {
      consider(Move::Across::Backspaces, static_cast<std::size_t>(from_column - column));
    }
    consider(column > from_column ? Move::Across::Forward : Move::Across::Back,
             csi_size(std::abs(column - from_column)));
    consider(column == 1 ? Move::Across::Return : Move::Across::ReturnForward,
             column == 1 ? 1 : 1 + csi_size(column - 1));
    if (column_address) consider(Move::Across::Column, csi_size(column));
  }
  if (down_size + across_size < m.size) m = Move{false, line_feeds, across, down_size + across_size};
  return m;
}

}  // namespace

std::size_t Renderer::move_cost(int from_row, int from_column, int row, int column) const {
  return plan_move(from_row, from_column, row, column, features_.column_address).size;
}

void Renderer::append_move(std::string& out, int from_row, int from_column, int row, int column) const {
  const Move m = plan_move(from_row, from_column, row, column, features_.column_address);
  auto csi_n = [&](int n, char final_byte) {
    out += "\x1b[";
    if (n != 1) append_number(out, n);
    out += final_byte;
  };
  if (m.absolute) {
    out += "\x1b[";
    if (!(row == 1 && column == 1)) {
      append_number(out, row);
      if (column != 1) {
        out += ';';
        append_number(out, column);
      }
    }
    out += 'H';
    return;
  }
  if (m.line_feeds) {
    out.append(static_cast<std::size_t>(row - from_row), '\n');
  } else {
    csi_n(row - from_row, 'B');
  }
  switch (m.across) {
    case Move::Across::None: break;
    case Move::Across::Backspaces: out.append(static_cast<std::size_t>(from_column - column), '\b'); break;
    case Move::Across::Forward: csi_n(column - from_column, 'C'); break;
    case Move::Across::Back: csi_n(from_column - column, 'D'); break;
    case Move::Across::Return: out += '\r'; break;
    case Move::Across::ReturnForward:
      out += '\r';
      csi_n(column - 1, 'C');
      break;
    case Move::Across::Column: csi_n(column, 'G'); break;
  }
}

void Renderer::move_to(int row, int column) {
  flush_repeat();
  append_move(body_, at_row_, at_column_, row, column);
  at_row_ = row;
  at_column_ = column;
}

void Renderer::set_pen(const Way& way) {
  const bool fg = way.fg != kAny && way.fg != pen_.fg;
  const bool bg = way.bg != kAny && way.bg != pen_.bg;
  if (!fg && !bg) return;
  body_ += "\x1b[";
  if (fg) {
    body_ += fg_sgr_[way.fg];
    pen_.fg = way.fg;
  }
  if (bg) {
    if (fg) body_ += ';';
    body_ += bg_sgr_[way.bg];
    pen_.bg = way.bg;
  }
  body_ += 'm';
}

}  // namespace veldo::terminal
