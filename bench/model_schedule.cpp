// When the program's own model says each change of a screen region is due. It runs the
// whole program on a virtual clock, feeds the same keys as pty_probe types (through the
// real key decoder), and prints every moment at which the region changed, with what it
// shows then. bench/compare holds the real run's changes against this schedule: a count
// that a timer firing shows is due at a tick of the grid, and one held back by a full tone
// queue is due when a tone ends, both of which only the model knows exactly.
//
//   model_schedule [--seconds S] [--watch TOP,LEFT,BOTTOM,RIGHT]
//                  [--key SECONDS:BYTES]... [--repeat SECONDS:COUNT:BYTES]...
//
// The key options are pty_probe's. Output, one record a line:
//   change <model cycles> <label>     label: countdown N, rest N, repetition N, or other
//   point <model cycles> <name>       the program enters a screen: countdown, exercise,
//                                     set-end, rest, quit-prompt, preset-selection
//   wake <model cycles>               the program wakes from a wait that let time pass
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/terminal/key_decoder.hpp"
#include "elements/digit_font.hpp"
#include "flow/screen_graph.hpp"
#include "key_escapes.hpp"

namespace {

using veldo::Cycles;

struct Region {
  int top = 1, left = 1, bottom = veldo::kRows, right = veldo::kColumns;
};

struct EndOfRun {};

// What a terminal shows of a cell: a blank's foreground cannot be seen.
std::uint32_t shown(const veldo::Cell& c) {
  const std::uint8_t ch = c.ch == 0 ? ' ' : c.ch;
  const int fg = ch == ' ' ? 0 : c.attr.foreground();
  return static_cast<std::uint32_t>(ch) << 8 | static_cast<std::uint32_t>(fg << 4 | c.attr.background());
}

// The glyph (1..10) drawn with its top left at `top`, `column`, or 0.
int glyph_at(const veldo::Screen& s, int top, int column) {
  for (int g = 1; g <= 10; ++g) {
    bool all = true;
    for (int r = 1; r <= veldo::kGlyphRows && all; ++r) {
      const std::string_view want = veldo::glyph_row(g, r);
      for (int c = 0; c < veldo::kGlyphWidth && all; ++c)
        all = s.cell(top + r - 1, column + c).ch == static_cast<std::uint8_t>(want[static_cast<std::size_t>(c)]);
    }
    if (all) return g;
  }
  return 0;
}

std::string label(const veldo::Screen& s) {
  // The rest count: three glyphs from row 7, column 11; the countdown: one at column 25.
  const int h = glyph_at(s, 7, 11), t = glyph_at(s, 7, 29), o = glyph_at(s, 7, 47);
  if (h != 0 && t != 0 && o != 0) return "rest " + std::to_string((h % 10) * 100 + (t % 10) * 10 + o % 10);
  if (const int g = glyph_at(s, 7, 25)) return "countdown " + std::to_string(g % 10);
  // The exercise phase's repetition number: three glyphs from row 6, column 13.
  const int rh = glyph_at(s, 6, 13), rt = glyph_at(s, 6, 31), ro = glyph_at(s, 6, 49);
  if (rh != 0 && rt != 0 && ro != 0) return "repetition " + std::to_string((rh % 10) * 100 + (rt % 10) * 10 + ro % 10);
  return "other";
}

class ScheduleHost final : public veldo::Host {
 public:
  ScheduleHost(Region region, std::multimap<Cycles, std::string> keys, Cycles end)
      : region_(region), keys_(std::move(keys)), end_(end) {}

  Cycles now() override { return now_; }

  void present(const veldo::Screen& screen, bool /*blink_on*/) override {
    std::vector<std::uint32_t> cells;
    for (int r = region_.top; r <= region_.bottom; ++r)
      for (int c = region_.left; c <= region_.right; ++c) cells.push_back(shown(screen.cell(r, c)));
    if (cells == last_) return;
    last_ = std::move(cells);
    std::printf("change %lld %s\n", static_cast<long long>(now_.count()), label(screen).c_str());
  }

  std::vector<veldo::TimedPress> wait_until(Cycles deadline) override {
    Cycles wake = deadline;
    if (!keys_.empty()) wake = std::min(wake, std::max(now_, keys_.begin()->first));
    if (const auto d = decoder_.deadline()) wake = std::min(wake, std::max(now_, *d));
    if (wake >= end_) throw EndOfRun{};
    if (wake > now_) std::printf("wake %lld\n", static_cast<long long>(wake.count()));
    now_ = std::max(now_, wake);
    return take_presses();
  }

  std::vector<veldo::TimedPress> take_presses() override {
    while (!keys_.empty() && keys_.begin()->first <= now_) {
      auto node = keys_.extract(keys_.begin());
      decoder_.feed(node.mapped(), node.key());
    }
    decoder_.advance(now_);
    std::vector<veldo::TimedPress> out;
    for (veldo::KeyPress& p : decoder_.take_presses()) out.push_back({now_, std::move(p)});
    return out;
  }

  void queue_tone(const veldo::ToneSpan&) override {}

 private:
  Region region_;
  std::multimap<Cycles, std::string> keys_;
  Cycles end_;
  Cycles now_{};
  veldo::terminal::KeyDecoder decoder_;
  std::vector<std::uint32_t> last_;
};

Cycles at_seconds(double s) { return Cycles{static_cast<std::int64_t>(s * veldo::kCyclesPerSecond)}; }

// The screens a run is cut into; the points inside a screen (each count) are left out.
const char* screen_name(veldo::GraphPoint p) {
  using veldo::GraphPoint;
  switch (p) {
    case GraphPoint::PresetSelection: return "preset-selection";
    case GraphPoint::QuitPrompt: return "quit-prompt";
    case GraphPoint::CountdownStart:
    case GraphPoint::CountdownSkippedRest: return "countdown";
    case GraphPoint::ExercisePhase: return "exercise";
    case GraphPoint::SetEnd: return "set-end";
    case GraphPoint::RestPhase: return "rest";
    default: return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Region region;
  double seconds = 60;
  std::multimap<Cycles, std::string> keys;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "model_schedule: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--seconds") {
      seconds = std::stod(v);
    } else if (a == "--watch") {
      if (std::sscanf(v.c_str(), "%d,%d,%d,%d", &region.top, &region.left, &region.bottom, &region.right) != 4)
        return 2;
    } else if (a == "--key") {
      const auto colon = v.find(':');
      keys.emplace(at_seconds(std::stod(v.substr(0, colon))), unescape(v.substr(colon + 1)));
    } else if (a == "--repeat") {
      // One key every 2 ms, as pty_probe types them.
      const auto c1 = v.find(':'), c2 = v.find(':', c1 + 1);
      const double from = std::stod(v.substr(0, c1));
      const int count = std::stoi(v.substr(c1 + 1, c2 - c1 - 1));
      const std::string bytes = unescape(v.substr(c2 + 1));
      for (int k = 0; k < count; ++k) keys.emplace(at_seconds(from + 0.002 * k), bytes);
    } else {
      std::fprintf(stderr, "model_schedule: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  ScheduleHost host(region, std::move(keys), at_seconds(seconds));
  veldo::Console con(host);
  veldo::ProgramState program(con);
  try {
    veldo::run_screen_graph(program, [&host](const veldo::ContinueAt& to) {
      if (const char* name = screen_name(to.to))
        std::printf("point %lld %s\n", static_cast<long long>(host.now().count()), name);
    });
  } catch (const EndOfRun&) {
  }
  return 0;
}
