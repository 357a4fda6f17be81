#pragma once
// The whole program on the simulated host, seen from the setup and information screens:
// every point entered with its time and the program-wide values at that moment, a way to
// stop just before a point runs, and an expected screen painted from a table of texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "flow/screen_graph.hpp"
#include "support/harness.hpp"

namespace veldo::test {

// F1 during the title's first pause: the quit prompt passes straight on to the preset
// selection screen, which is on the screen from then on.
inline constexpr double kF1OnTitle = 0.1;
inline Cycles on_preset_screen() { return at_seconds(0.5); }

struct Entry {
  ContinueAt point;
  Cycles at;
  ProgramWideValues values;  // as they stand when the point is about to run
};

struct ScreenRun : ProgramRun {
  std::vector<Entry> entries;
  std::optional<int> status;

  // Runs until `until` is about to be entered for the `nth` time (true), or until the
  // program ends or the simulation stops (false).
  bool run_until(std::optional<Point> until = std::nullopt, int nth = 1) {
    struct Reached {};
    int seen = 0;
    try {
      status = run_screen_graph(program, [&](const ContinueAt& to) {
        points.push_back(to);
        entries.push_back({to, host.time(), program.values});
        if (until && to.to == *until && ++seen == nth) throw Reached{};
      });
    } catch (const Reached&) {
      return true;
    } catch (const SimStop& stop) {
      stopped = stop;
    }
    return false;
  }

  std::vector<Point> point_list() const {
    std::vector<Point> out;
    for (const Entry& e : entries) out.push_back(e.point.to);
    return out;
  }
  // The last entry of `point`, or nullptr.
  const Entry* last(Point point) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->point.to == point) return &*it;
    return nullptr;
  }
  const Screen& screen() const { return con.screen(); }
};

// One point run by itself, outside the control loop, with the quit trap bound as start-up
// binds it; records how the point was left.
struct PointRun {
  SimHost host;
  Console con{host};
  ProgramState program{con};
  std::optional<ContinueAt> continued;
  std::optional<int> ended;
  std::optional<SimStop> stopped;

  PointRun() {
    con.quit_trap_on([this] { quit_handler(program); });
  }
  void run(Point point) {
    try {
      run_point(program, ContinueAt{point});
    } catch (const ContinueAt& to) {
      con.continued();
      continued = to;
    } catch (const EndProgram& end) {
      ended = end.status;
    } catch (const SimStop& stop) {
      stopped = stop;
    }
  }
  bool continued_at(Point point) const { return continued && continued->to == point; }
  bool waiting() const { return stopped && stopped->why == SimStop::Why::Starved; }
  const Screen& screen() const { return con.screen(); }
};

// One text of a screen table: where it starts, what it shows, in which colours.
struct Span {
  int row;
  int column;
  std::string text;
  int foreground;
  int background;
};

// Paints the spans, in order, over a screen of blanks in `fg` on `bg` and compares every
// cell of the whole screen with `actual`.
inline ::testing::AssertionResult screen_matches(const Screen& actual, int fg, int bg, const std::vector<Span>& spans) {
  std::vector<Cell> want(kRows * kColumns, Cell{' ', Attr::from_colours(fg, bg)});
  for (const Span& s : spans)
    for (std::size_t i = 0; i < s.text.size(); ++i)
      want[static_cast<std::size_t>((s.row - 1) * kColumns + s.column - 1) + i] =
          Cell{static_cast<std::uint8_t>(s.text[i]), Attr::from_colours(s.foreground, s.background)};
  std::ostringstream diff;
  int mismatches = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& w = want[static_cast<std::size_t>((r - 1) * kColumns + c - 1)];
      const Cell& a = actual.cell(r, c);
      if (w == a) continue;
      if (++mismatches <= 10)
        diff << "\n  row " << r << " column " << c << ": want " << int{w.ch} << " in " << w.attr.foreground()
             << " on " << w.attr.background() << (w.attr.blink() ? " blinking" : "") << ", got " << int{a.ch}
             << " in " << describe_attr(actual, r, c);
    }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " cells differ:" << diff.str();
}

// The screen as text, one line per row, with the code page 437 glyphs that the screens
// use turned into UTF-8, for a printout.
inline std::string screen_dump(const Screen& screen) {
  static const std::vector<std::pair<std::uint8_t, std::string>> kGlyphs = {
      {16, "\u25BA"}, {17, "\u25C4"}, {25, "\u2193"}, {26, "\u2192"}, {27, "\u2190"},
      {186, "\u2551"}, {187, "\u2557"}, {188, "\u255D"}, {196, "\u2500"}, {200, "\u255A"},
      {201, "\u2554"}, {205, "\u2550"}, {219, "\u2588"}, {251, "\u221A"}, {254, "\u25A0"}};
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    std::string line = row_trimmed(screen, r);
    std::string shown;
    for (const char ch : line) {
      const auto u = static_cast<std::uint8_t>(ch);
      const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(), [u](const auto& g) { return g.first == u; });
      if (glyph != kGlyphs.end()) shown += glyph->second;
      else if (u >= 32 && u < 127) shown += ch;
      else shown += '?';
    }
    out += shown + "\n";
  }
  return out;
}

}  // namespace veldo::test
