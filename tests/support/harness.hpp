#pragma once
// Helpers that let a test read like a session at the keyboard on the simulated host.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/sim/sim_host.hpp"
#include "program/program.hpp"

namespace veldo {
// Readable failures: cycles with their seconds.
inline void PrintTo(const Cycles& c, std::ostream* os) {
  *os << c.count() << " cycles (" << static_cast<double>(c.count()) / kCyclesPerSecond << " s)";
}
}  // namespace veldo

namespace veldo::test {

inline Cycles at_seconds(double s) { return Cycles{static_cast<std::int64_t>(s * kCyclesPerSecond)}; }
inline Cycles at_ticks(std::int64_t t) { return tick_start(t); }
inline double seconds_of(Cycles c) { return static_cast<double>(c.count()) / kCyclesPerSecond; }
inline std::int64_t tone_steps_of(const ToneSpan& t) { return (t.end - t.start).count() / kCyclesPerToneStep; }

// Keys as the keyboard reports them.
inline KeyPress key(char c) { return KeyPress::key(char_key(c)); }
inline KeyPress scan(std::uint8_t code) { return KeyPress::key(scan_key(code)); }
inline KeyPress down_arrow() { return scan(scan::kDown); }
inline KeyPress f1() { return KeyPress::quit_key(); }
inline KeyPress shift_alone() { return KeyPress::modifier(); }
inline constexpr char kEsc = 27;
inline KeyPress esc() { return key(kEsc); }
inline KeyPress space() { return key(' '); }
inline KeyPress backslash() { return key('\\'); }

// Keys typed one after another, `gap` seconds apart from `from`; returns the time after them.
inline Cycles type_keys(SimHost& host, Cycles from, const std::vector<KeyPress>& keys, double gap = 0.05) {
  Cycles t = from;
  for (const KeyPress& k : keys) {
    host.press(t, k);
    t += at_seconds(gap);
  }
  return t;
}

inline std::vector<KeyPress> repeated(const KeyPress& k, int n) { return std::vector<KeyPress>(static_cast<std::size_t>(n), k); }

template <class T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The characters of row `row`, columns `from` to `to`, as bytes.
std::string row_text(const Screen& screen, int row, int from = 1, int to = kColumns);
// Row text with trailing blanks removed.
std::string row_trimmed(const Screen& screen, int row);
// True when every cell of the range has this attribute.
bool attr_is(const Screen& screen, int row, int from, int to, int foreground, int background);
std::string describe_attr(const Screen& screen, int row, int column);
// True when the 16 rows of `glyph` stand at `top`, `column`.
bool glyph_at(const Screen& screen, int glyph, int top, int column);
// True when the three glyphs of n stand at `top`, `column`.
bool big_number_at(const Screen& screen, int n, int top, int column);
// Which of the glyphs 1 to 10 stands at `top`, `column`, or 0 for none.
int which_glyph(const Screen& screen, int top, int column);

// The whole program on the simulated host.
struct ProgramRun {
  SimHost host;
  Console con{host};
  ProgramState program{con};

  // Runs from start-up until the program ends (its status) or the simulation stops.
  std::optional<int> run();
  // Runs start-up and then `first` in place of the title screen; for a test that begins
  // at a later point with the program-wide values set as the screens before it leave them.
  std::optional<int> run_from(ContinueAt first);
  std::optional<SimStop> stopped;
  // Where the control loop was last sent, and every point entered, in order, with the
  // model time of each entry; off for runs of many virtual hours, which `on_entry` can
  // check as they go without keeping them.
  bool keep_trace = true;
  std::vector<ContinueAt> points;
  std::vector<Cycles> entered_at;
  // When set, the run stops (nullopt, `reached_stop` true) as this point is entered.
  std::optional<Point> stop_on;
  bool reached_stop = false;
  // Hears of every point just before it runs, with the program as it stands then.
  std::function<void(const ContinueAt&, const ProgramState&)> on_entry;

 private:
  std::optional<int> run_from_or_title(std::optional<ContinueAt> first);
};

}  // namespace veldo::test
