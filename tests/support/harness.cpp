#include "support/harness.hpp"

#include <sstream>

#include "elements/digit_font.hpp"
#include "flow/screen_graph.hpp"

namespace veldo::test {

std::string row_text(const Screen& screen, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(screen.cell(row, c).ch);
  return s;
}

std::string row_trimmed(const Screen& screen, int row) {
  std::string s = row_text(screen, row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool attr_is(const Screen& screen, int row, int from, int to, int foreground, int background) {
  const Attr want = Attr::from_colours(foreground, background);
  for (int c = from; c <= to; ++c)
    if (screen.cell(row, c).attr != want) return false;
  return true;
}

std::string describe_attr(const Screen& screen, int row, int column) {
  const Attr a = screen.cell(row, column).attr;
  std::ostringstream out;
  out << a.foreground() << " on " << a.background() << (a.blink() ? " blinking" : "");
  return out.str();
}

bool glyph_at(const Screen& screen, int glyph, int top, int column) {
  for (int r = 1; r <= kGlyphRows; ++r)
    if (row_text(screen, top + r - 1, column, column + kGlyphWidth - 1) != glyph_row(glyph, r)) return false;
  return true;
}

bool big_number_at(const Screen& screen, int n, int top, int column) {
  const GlyphIndices g = number_to_glyphs(n);
  return glyph_at(screen, g.hundreds, top, column) && glyph_at(screen, g.tens, top, column + kGlyphWidth) &&
         glyph_at(screen, g.ones, top, column + 2 * kGlyphWidth);
}

int which_glyph(const Screen& screen, int top, int column) {
  for (int g = 1; g <= 10; ++g)
    if (glyph_at(screen, g, top, column)) return g;
  return 0;
}

namespace {
struct StopPointReached {};
}  // namespace

std::optional<int> ProgramRun::run() { return run_from_or_title(std::nullopt); }

std::optional<int> ProgramRun::run_from(ContinueAt first) { return run_from_or_title(first); }

std::optional<int> ProgramRun::run_from_or_title(std::optional<ContinueAt> first) {
  const auto entered = [this](const ContinueAt& to) {
    if (keep_trace) {
      points.push_back(to);
      entered_at.push_back(host.time());
    }
    if (on_entry) on_entry(to, program);
    if (stop_on == to.to) throw StopPointReached{};
  };
  try {
    return run_screen_graph(program, entered, first);
  } catch (const SimStop& stop) {
    stopped = stop;
  } catch (const StopPointReached&) {
    reached_stop = true;
  }
  return std::nullopt;
}

}  // namespace veldo::test
