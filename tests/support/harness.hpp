#pragma once
// The one harness of the simulated tests: a test reads like a session at the keyboard on
// the simulated host. Time and keys, what the screen shows, and three ways to run: the
// console alone (ConsoleTest), one point of the screen graph (GraphPointRun), and the whole
// program through its screen graph (SimRun, WorkoutRun), with a trace of every point.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/sim/sim_host.hpp"
#include "program/cues.hpp"
#include "program/program.hpp"

namespace veldo {
// Readable failures: cycles with their seconds.
inline void PrintTo(const Cycles& c, std::ostream* os) {
  *os << c.count() << " cycles (" << static_cast<double>(c.count()) / kCyclesPerSecond << " s)";
}
inline void PrintTo(const ToneSpan& t, std::ostream* os) {
  *os << t.frequency << " Hz from " << t.start.count() << " to " << t.end.count();
}
}  // namespace veldo

namespace veldo::test {

// ---- time ----

inline Cycles at_seconds(double s) { return Cycles{static_cast<std::int64_t>(s * kCyclesPerSecond)}; }
inline Cycles at_ticks(std::int64_t t) { return tick_start(t); }
inline double seconds_of(Cycles c) { return static_cast<double>(c.count()) / kCyclesPerSecond; }
inline std::int64_t tone_steps_of(const ToneSpan& t) { return (t.end - t.start).count() / kCyclesPerToneStep; }

// A tone as the cue plays it: its frequency, for its length.
inline bool is_cue(const ToneSpan& t, Cue cue) {
  return t.frequency == cue.frequency && tone_steps_of(t) == tone_steps_for_ticks(cue.ticks);
}
inline Cycles cue_length(Cue cue) { return tone_steps(tone_steps_for_ticks(cue.ticks)); }
std::size_t count_cue(const std::vector<ToneSpan>& tones, Cue cue);

// F1 during the title's first pause: the quit prompt passes straight on to the preset
// selection screen, which is on the screen from then on.
inline constexpr double kF1OnTitle = 0.1;
inline Cycles on_preset_screen() { return at_seconds(0.5); }

// ---- keys, as the keyboard reports them ----

inline KeyPress key(char c) { return KeyPress::key(char_key(c)); }
inline KeyPress scan(std::uint8_t code) { return KeyPress::key(scan_key(code)); }
inline KeyPress down_arrow() { return scan(scan::kDown); }
inline KeyPress f1() { return KeyPress::quit_key(); }
inline KeyPress shift_alone() { return KeyPress::modifier(); }
inline KeyPress esc() { return key(kEsc); }
inline KeyPress space() { return key(' '); }
inline KeyPress backslash() { return key('\\'); }

// Keys typed one after another, `gap` seconds apart from `from`; returns the time after them.
Cycles type_keys(SimHost& host, Cycles from, const std::vector<KeyPress>& keys, double gap = 0.05);

inline std::vector<KeyPress> repeated(const KeyPress& k, int n) {
  return std::vector<KeyPress>(static_cast<std::size_t>(n), k);
}

template <class T>
std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- what the screen shows ----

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
// A bar track, rows 1 to 25 from `column`: 'M' the bar marker, '|' the shaft, ' ' empty,
// '?' anything else.
std::string bar_track(const Screen& screen, int column);
// The picture of a track with the marker at `marker_row` and the shaft below it to row 23.
std::string track_with_marker_at(int marker_row);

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
::testing::AssertionResult screen_matches(const Screen& actual, int fg, int bg, const std::vector<Span>& spans);

// ---- running ----

// A console on the simulated host, with the program's state around it.
struct Simulation {
  SimHost host;
  Console con{host};
  ProgramState program{con};
  const Screen& screen() const { return con.screen(); }
};

// The console's operations one by one.
class ConsoleTest : public ::testing::Test, public Simulation {
 protected:
  // Stands in for `continue at`: unwinds handlers up to the test.
  struct Leave {
    int where;
  };
  // Idles until the simulation reaches `t`, or until a handler leaves. Returns where a
  // handler left to, or -1 when the time ran out.
  int idle_until(Cycles t);

  std::vector<Cycles> fired;  // when a handler ran
};

// One point run by itself, outside the control loop, with the quit trap bound as start-up
// binds it; records how the point was left.
struct GraphPointRun : Simulation {
  GraphPointRun();
  void run(GraphPoint point);

  std::optional<ContinueAt> continued;
  std::optional<int> status;  // the program ended, with this exit status
  std::optional<SimStop> stopped;
  bool continued_at(GraphPoint point) const { return continued && continued->to == point; }
  // Waiting for a key that the script never gives.
  bool waiting() const { return stopped && stopped->why == SimStop::Why::Starved; }
};

// One point entered, with the program as it stood just before the point ran.
struct Entry {
  ContinueAt point;
  Cycles at;
  ProgramWideValues values;
  std::size_t tones_before = 0;  // tones handed to the host so far
  Screen screen;                 // as the point before left it
};

// The whole program from start-up through its screen graph, with a trace of every point.
struct SimRun : Simulation {
  // Runs until `until` is about to be entered for the `nth` time (true), or until the
  // program ends or the simulation stops (false).
  bool run_until(std::optional<GraphPoint> until = std::nullopt, int nth = 1);
  // Presses `k` `delay` after the `nth` entry (from 1) of `point` with `arg`.
  void press_after(GraphPoint point, int arg, int nth, Cycles delay, KeyPress k);

  // Where the control loop goes after start-up instead of the title screen: a test that
  // begins at a later point, with the program-wide values set as the screens before it
  // leave them.
  std::optional<ContinueAt> begin_at;
  // Off for runs of many virtual hours, which `on_entry` checks as they go.
  bool keep_trace = true;
  // Hears of every point just before it runs, with the program as it stands then.
  std::function<void(const ContinueAt&, const ProgramState&)> on_entry;

  // How the run ended.
  std::optional<int> status;  // the program ended, with this exit status
  std::optional<SimStop> stopped;

  // The trace.
  std::vector<Entry> entries;
  std::vector<GraphPoint> point_list() const;
  // The last entry of `point`, or nullptr.
  const Entry* last(GraphPoint point) const;
  std::vector<Entry> entries_of(GraphPoint point) const;
  std::vector<Entry> entries_of(GraphPoint point, int arg) const;
  // The `nth` entry (from 1) of `point` with `arg`; fails the test if there is none.
  const Entry& entry(GraphPoint point, int arg = 0, int nth = 1) const;
  // The tones put on the timeline between two entries.
  std::vector<ToneSpan> tones_queued(const Entry& from, const Entry& to) const;
  const std::vector<ToneSpan>& tones() const { return host.tones(); }

 private:
  struct Trigger {
    GraphPoint point;
    int arg;
    int nth;
    Cycles delay;
    KeyPress key;
  };
  std::vector<Trigger> triggers_;
};

// A workout as the set-mode prompt hands it over.
struct WorkoutPlan {
  std::int16_t sets = 1;
  std::int16_t reps = 1;
  std::int16_t power = 1;
  std::int16_t ret = 1;
  std::int16_t rest = 10;
  bool split = false;
};

// Preset row 1: 4 sets of 10 repetitions, power 3, return 1, rest 90.
inline constexpr WorkoutPlan kPresetRowOne{4, 10, 3, 1, 90};

// A workout begun where the set-mode prompt leaves it, with the values the setup screens
// leave, run to the quit prompt.
struct WorkoutRun : SimRun {
  explicit WorkoutRun(const WorkoutPlan& plan);
  // Runs to the quit prompt; false if the run stopped anywhere else.
  bool run() { return run_until(GraphPoint::QuitPrompt); }
};

}  // namespace veldo::test
