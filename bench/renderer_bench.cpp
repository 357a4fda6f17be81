// The renderer's cost per frame: a count changing in big block digits, a whole repaint,
// and a frame with no change.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "console/sim/sim_host.hpp"
#include "console/terminal/renderer.hpp"
#include "elements/digit_font.hpp"
#include "elements/frame.hpp"

using veldo::Cycles;
using veldo::Screen;
using veldo::terminal::ColorMode;
using veldo::terminal::Renderer;
using veldo::terminal::TerminalFeatures;

namespace {

// What the terminals the program meets are detected to have. 0 and 1 are the plain 16
// and 24-bit colour of before detection (and of GNU screen and the Linux console).
struct Profile {
  const char* name;
  TerminalFeatures features;
};
const Profile kProfiles[] = {
    {"16 colours", {.colors = ColorMode::Ansi16}},
    {"24-bit colour", {.colors = ColorMode::TrueColor}},
    {"xterm-256color: 16 backgrounds, REP", {.colors = ColorMode::Ansi16, .bright_backgrounds = true, .repeat = true}},
    {"tmux-256color: 16 backgrounds", {.colors = ColorMode::Ansi16, .bright_backgrounds = true}},
    {"24-bit colour, REP", {.colors = ColorMode::TrueColor, .repeat = true}},
    {"xterm, LANG=C: ASCII, ESC ( 0, REP",
     {.colors = ColorMode::Ansi16,
      .repeat = true,
      .utf8 = false,
      .lines = {"", "\x1b(0", "\x1b(B", "jjkkllmmnnqqttuuvvwwxx"}}},
};

const Profile& profile(const benchmark::State& state) { return kProfiles[state.range(0)]; }

void each_profile(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < std::size(kProfiles); ++i) b->Arg(static_cast<int>(i));
}

// A framed screen with a big number of block characters, 7 rows high, at rows 8-14.
Screen counting_screen(int number) {
  Screen s;
  s.set_colours(15, 1);
  s.clear_screen();
  s.print_text("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int r = 2; r <= 24; ++r) {
    s.locate(r, 1);
    s.print_text("\xBA");
    s.locate(r, 80);
    s.print_text("\xBA");
  }
  s.set_colours(14, 1);
  for (int r = 0; r < 7; ++r) {
    s.locate(8 + r, 20);
    std::string row;
    for (int digit = 0; digit < 3; ++digit) {
      const int d = (number / (digit == 0 ? 100 : digit == 1 ? 10 : 1)) % 10;
      for (int c = 0; c < 12; ++c) row += ((d * 7 + r * 3 + c) % 5 < 3) ? '\xDB' : ' ';
      row += "  ";
    }
    s.print_text(row);
  }
  s.set_cursor_visible(false);
  return s;
}

void BM_BigNumberChange(benchmark::State& state) {
  Renderer r(profile(state).features);
  state.SetLabel(profile(state).name);
  const Screen a = counting_screen(118);
  const Screen b = counting_screen(119);
  std::string out;
  r.render(a, true, out);
  std::size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    out.clear();
    r.render(flip ? a : b, true, out);
    bytes += out.size();
    flip = !flip;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BigNumberChange)->Apply(each_profile);

// The rest screen as the program draws it, with the real font: every count from 620 down
// to 10, so the digits change as they do in a rest, the tens and hundreds now and then.
std::vector<Screen> rest_counts() {
  veldo::SimHost host;
  veldo::Console con(host);
  // The countdown hid the cursor; the rest keeps it hidden.
  con.locate(1, 1, veldo::Visibility::Hidden);
  con.set_colours(2, 0);
  con.clear_screen();
  veldo::draw_frame(con, veldo::PcColour::Black, veldo::PcColour::White,
                    {.top = 6, .bottom = 23, .left = 8, .right = 66});
  std::vector<Screen> screens;
  for (int n = 620; n >= 10; --n) {
    con.set_colours(9, 15);
    veldo::draw_big_number(con, n, 7, 11, veldo::BigNumberRows::PerGlyph);
    screens.push_back(con.screen());
  }
  return screens;
}

void BM_RestCountChange(benchmark::State& state) {
  Renderer r(profile(state).features);
  state.SetLabel(profile(state).name);
  const std::vector<Screen> screens = rest_counts();
  std::string out;
  r.render(screens.back(), true, out);
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    r.render(screens[i], true, out);
    bytes += out.size();
    i = (i + 1) % screens.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestCountChange)->Apply(each_profile);

void BM_FullRepaint(benchmark::State& state) {
  Renderer r(profile(state).features);
  state.SetLabel(profile(state).name);
  const Screen a = counting_screen(888);
  std::string out;
  for (auto _ : state) {
    out.clear();
    r.invalidate();
    r.render(a, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(4);

void BM_UnchangedFrame(benchmark::State& state) {
  Renderer r;
  const Screen a = counting_screen(5);
  std::string out;
  r.render(a, true, out);
  for (auto _ : state) {
    out.clear();
    r.render(a, true, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_UnchangedFrame);

}  // namespace
