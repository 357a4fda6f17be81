/*
 * Scripts keys on the simulated host, reads the screen back cell by cell, and turns the exceptions
 * that end a run into recorded results. Screen rows and columns count from 1, while the strings
 * and vectors built from them count from 0, hence the many subtractions of one. In a SimRun every
 * point entered goes through one callback, which fills the trace, presses the keys waiting for
 * that point and may stop the run. The lookups at the end read that trace, so they find nothing
 * when keep_trace is off.
 */
#include "support/harness.hpp"

#include <algorithm>
#include <sstream>
#include <utility>

#include "elements/digit_font.hpp"
#include "flow/screen_graph.hpp"

namespace veldo::test {

std::size_t count_cue(const std::vector<ToneSpan>& tones, Cue cue) {
  return static_cast<std::size_t>(
      std::count_if(tones.begin(), tones.end(), [cue](const ToneSpan& t) { return is_cue(t, cue); }));
}

// The time returned is one gap after the last key, so calls can be chained: three keys from 1 s
// with a gap of 0.05 press at 1.00, 1.05 and 1.10 and return 1.15 s. With no keys it returns
// `from`.
Cycles type_keys(SimHost& host, Cycles from, const std::vector<KeyPress>& keys, double gap) {
  Cycles t = from;
  for (const KeyPress& k : keys) {
    host.press(t, k);
    t += at_seconds(gap);
  }
  return t;
}

// ---- what the screen shows ----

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

std::string bar_track(const Screen& screen, int column) {
  std::string picture;
  for (int row = 1; row <= kRows; ++row) {
    // The track is five cells wide. The literals compared below are the bytes of the screen's
    // character codes, as row_text returns them.
    const std::string cells = row_text(screen, row, column, column + 4);
    if (cells == "\x11\xC4\xEF\xC4\x10") {
      picture += 'M';
    } else if (cells == "  \xDB  ") {
      picture += '|';
    } else if (cells == "     ") {
      picture += ' ';
    } else {
      picture += '?';
    }
  }
  return picture;
}

std::string track_with_marker_at(int marker_row) {
  std::string picture(kRows, ' ');
  picture[static_cast<std::size_t>(marker_row - 1)] = 'M';
  // With the marker at row 20 this fills rows 21 to 23 and leaves the rows below blank; from row
  // 23 on there is no shaft at all.
  for (int row = marker_row + 1; row <= 23; ++row) picture[static_cast<std::size_t>(row - 1)] = '|';
  return picture;
}

::testing::AssertionResult screen_matches(const Screen& actual, int fg, int bg, const std::vector<Span>& spans) {
  std::vector<Cell> want(kRows * kColumns, Cell{' ', Attr::from_colours(fg, bg)});
  // A later span overwrites an earlier one where they overlap, so the order of the table matters.
  // Text longer than its row runs on into the next one, since the cells lie row after row.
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
      // Only the first ten differences are spelled out, but the count goes on to cover the whole
      // screen.
      if (++mismatches <= 10)
        diff << "\n  row " << r << " column " << c << ": want " << int{w.ch} << " in " << w.attr.foreground() << " on "
             << w.attr.background() << (w.attr.blink() ? " blinking" : "") << ", got " << int{a.ch} << " in "
             << describe_attr(actual, r, c);
    }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " cells differ:" << diff.str();
}

// ---- running ----

int ConsoleTest::idle_until(Cycles t) {
  // The stop has to be set before idling, because idling ends here through an exception: SimStop
  // when the host stops, or Leave from a handler.
  host.stop_at(t);
  try {
    con.idle();
  } catch (const SimStop&) {
    return -1;
  } catch (const Leave& l) {
    con.continued();
    return l.where;
  }
}

GraphPointRun::GraphPointRun() {
  // The handler keeps a pointer to this object, so the run must stay where it was built.
  con.quit_trap_on([this] { quit_handler(program); });
}

void GraphPointRun::run(GraphPoint point) {
  try {
    // At most one of the three results is set by a call; a point that simply returns sets none.
    // Results of an earlier call are not cleared.
    run_point(program, ContinueAt{point});
  } catch (const ContinueAt& to) {
    con.continued();
    continued = to;
  } catch (const EndProgram& end) {
    status = end.status;
  } catch (const SimStop& stop) {
    stopped = stop;
  }
}

bool SimRun::run_until(std::optional<GraphPoint> until, int nth) {
  // Local to this call, so that reaching the wanted point cannot be mistaken for an end of the
  // program or a stop of the host.
  struct Reached {};
  int seen = 0;
  const auto entered = [&](const ContinueAt& to) {
    // The program's own time: it may be ahead of the host's clock while it queues tones.
    if (keep_trace) entries.push_back({to, con.model_time(), program.values, host.tones().size(), con.screen()});
    if (on_entry) on_entry(to, program);
    // Each trigger counts down its own matching entries and fires once: with nth 2 it goes to 1,
    // then to 0 and presses, then below 0 for good.
    for (Trigger& t : triggers_)
      if (t.point == to.to && t.arg == to.arg && --t.nth == 0) host.press(con.model_time() + t.delay, t.key);
    // Thrown last, so the entry that ends the run is already in the trace and its keys are
    // pressed, but the point itself does not run.
    if (until && to.to == *until && ++seen == nth) throw Reached{};
  };
  try {
    status = run_screen_graph(program, entered, begin_at);
  } catch (const Reached&) {
    return true;
  } catch (const SimStop& stop) {
    stopped = stop;
  }
  return false;
}

void SimRun::press_after(GraphPoint point, int arg, int nth, Cycles delay, KeyPress k) {
  triggers_.push_back({point, arg, nth, delay, std::move(k)});
}

std::vector<GraphPoint> SimRun::point_list() const {
  std::vector<GraphPoint> out;
  for (const Entry& e : entries) out.push_back(e.point.to);
  return out;
}

const Entry* SimRun::last(GraphPoint point) const {
  // Searches from the end. The pointer leads into `entries` and goes stale when a further run adds
  // to the trace.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->point.to == point) return &*it;
  return nullptr;
}

std::vector<Entry> SimRun::entries_of(GraphPoint point) const {
  std::vector<Entry> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
               [point](const Entry& e) { return e.point.to == point; });
  return out;
}

std::vector<Entry> SimRun::entries_of(GraphPoint point, int arg) const {
  std::vector<Entry> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
               [point, arg](const Entry& e) { return e.point.to == point && e.point.arg == arg; });
  return out;
}

const Entry& SimRun::entry(GraphPoint point, int arg, int nth) const {
  // The count drops only on entries that match both point and arg, as the tests before it
  // short-circuit.
  for (const Entry& e : entries)
    if (e.point.to == point && e.point.arg == arg && --nth == 0) return e;
  ADD_FAILURE() << "no such entry: point " << static_cast<int>(point) << " arg " << arg;
  return entries.back();
}

std::vector<ToneSpan> SimRun::tones_queued(const Entry& from, const Entry& to) const {
  const auto& all = tones();
  // Each count was taken before its point ran, so the tones of `from`'s own point are in and those
  // of `to`'s are out: counts 3 and 7 give the tones at indices 3 to 6. `from` must not come after
  // `to`.
  return {all.begin() + static_cast<std::ptrdiff_t>(from.tones_before),
          all.begin() + static_cast<std::ptrdiff_t>(to.tones_before)};
}

WorkoutRun::WorkoutRun(const WorkoutPlan& plan) {
  ProgramWideValues& v = program.values;
  // As the preset selection screen and the set-mode prompt leave them.
  v.preset_seen = 9;
  v.set_number = 0;
  v.between_sets = false;
  v.sets_evened = false;
  v.second_side = false;
  v.settings.sets_remaining = plan.sets;
  v.settings.sets_total = plan.sets;
  v.settings.reps_per_set = plan.reps;
  v.settings.power_count = plan.power;
  v.settings.return_count = plan.ret;
  v.settings.rest_count = plan.rest;
  v.settings.split_mark = set_mode_mark(plan.split);
  begin_at = ContinueAt{GraphPoint::CountdownStart};
  // Far beyond any workout the tests run; a run that loops stops here instead of filling memory.
  host.stop_at(at_seconds(3 * 3600));
}

}  // namespace veldo::test
