// The browser host's model time: however late the browser wakes the page, the program
// sees each wait end at its own deadline, and so runs exactly as an undisturbed one.
#include "console/web/model_pace.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flow/run.hpp"
#include "support/harness.hpp"

namespace veldo::test {
namespace {

using web::ModelPace;

TEST(ModelPace, AWaitEndsAtItsDeadlineInModelTimeHoweverLateThePageWakes) {
  ModelPace pace;
  EXPECT_FALSE(pace.wait(at_seconds(1), at_seconds(0.5)));
  EXPECT_EQ(pace.wake_at(), at_seconds(1));
  EXPECT_EQ(pace.now(), Cycles{});
  // Woken a minute late: the wait still ends at its deadline, and so does the next one.
  EXPECT_TRUE(pace.wait(at_seconds(1), at_seconds(61)));
  EXPECT_EQ(pace.now(), at_seconds(1));
  EXPECT_TRUE(pace.wait(at_seconds(2), at_seconds(61)));
  EXPECT_EQ(pace.now(), at_seconds(2));
  // A deadline already passed in model time ends the wait where the model stands.
  EXPECT_TRUE(pace.wait(at_seconds(1.5), at_seconds(61)));
  EXPECT_EQ(pace.now(), at_seconds(2));
  // Caught up: the page sleeps until the next deadline; with none, until a key.
  EXPECT_FALSE(pace.wait(at_seconds(62), at_seconds(61)));
  EXPECT_EQ(pace.wake_at(), at_seconds(62));
  EXPECT_FALSE(pace.wait(Cycles::max(), at_seconds(61)));
  EXPECT_EQ(pace.wake_at(), Cycles::max());
}

TEST(ModelPace, APressEndsTheWaitAtItsOwnStampAndIsDueOnlyThen) {
  ModelPace pace;
  pace.press(at_seconds(3), f1());
  // Still behind it: the waits before it end at their deadlines, without the press.
  EXPECT_TRUE(pace.wait(at_seconds(2), at_seconds(10)));
  EXPECT_TRUE(pace.take_presses().empty());
  EXPECT_TRUE(pace.wait(at_seconds(5), at_seconds(10)));
  EXPECT_EQ(pace.now(), at_seconds(3));
  const std::vector<TimedPress> due = pace.take_presses();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].at, at_seconds(3));
  EXPECT_EQ(due[0].press, f1());
  // The wall clock not there yet: the press waits for it.
  pace.press(at_seconds(20), space());
  EXPECT_FALSE(pace.wait(Cycles::max(), at_seconds(10)));
  EXPECT_EQ(pace.wake_at(), at_seconds(20));
}

TEST(ModelPace, AStampFromBeforeThePresentCountsFromThePresent) {
  ModelPace pace;
  ASSERT_TRUE(pace.wait(at_seconds(5), at_seconds(5)));
  pace.press(at_seconds(4), space());  // stamped before the model got to 5
  pace.press(at_seconds(3), esc());    // and one stamped before the press before it
  ASSERT_EQ(pace.presses().size(), 2u);
  EXPECT_EQ(pace.presses()[0].at, at_seconds(5));
  EXPECT_EQ(pace.presses()[1].at, at_seconds(5));
  EXPECT_TRUE(pace.wait(at_seconds(9), at_seconds(5)));
  EXPECT_EQ(pace.take_presses().size(), 2u);
}

// ---- the whole program, on a page the browser wakes late ----

// When the browser lets a page that asks to wake at `asked` run again.
using Browser = std::function<Cycles(Cycles asked)>;

Browser on_time() {
  return [](Cycles asked) { return asked; };
}
// A few milliseconds late, by an amount that changes from one wake-up to the next.
Browser jittery() {
  return [n = 0](Cycles asked) mutable { return asked + at_seconds(0.001 * (++n % 7)); };
}
// Between `from` and `to` the page runs only on whole multiples of `grain` (a hidden
// page's timers: once a second, or once a minute), or not at all (frozen: grain 0).
Browser stalled(Cycles from, Cycles to, Cycles grain) {
  return [=](Cycles asked) {
    if (asked < from || asked >= to) return asked;
    if (grain == Cycles{}) return to;
    const Cycles woke{(asked.count() + grain.count() - 1) / grain.count() * grain.count()};
    return std::min(woke, to);
  };
}

// The web host's waits on ModelPace, with the wall clock moved by a browser.
class LatePage final : public Host {
 public:
  struct Shown {
    Cycles wall;
    Screen screen;
  };

  LatePage(Browser browser, Cycles end) : browser_(std::move(browser)), end_(end) {}
  void press(Cycles at, KeyPress k) { keys_.emplace(at, std::move(k)); }

  Cycles now() override { return pace_.now(); }
  void present(const Screen& screen, bool) override { latest_ = screen; }
  std::vector<TimedPress> wait_until(Cycles deadline) override {
    while (!pace_.wait(deadline, wall_)) {
      shown.push_back({wall_, latest_});
      Cycles next = pace_.wake_at();
      if (!keys_.empty()) next = std::min(next, keys_.begin()->first);
      if (next >= end_) throw SimStop{SimStop::Why::EndTime, wall_};
      const Cycles woke = std::max(wall_, browser_(next));
      if (woke > next + at_seconds(0.1)) returns.push_back(woke);
      wall_ = woke;
      // Keys keep their own stamps, however late the page hears of them.
      while (!keys_.empty() && keys_.begin()->first <= wall_) {
        auto node = keys_.extract(keys_.begin());
        pace_.press(node.key(), std::move(node.mapped()));
      }
    }
    return pace_.take_presses();
  }
  std::vector<TimedPress> take_presses() override { return pace_.take_presses(); }
  void queue_tone(const ToneSpan& tone) override { tones.push_back(tone); }

  std::vector<ToneSpan> tones;
  std::vector<Shown> shown;     // what the page showed from each time it slept
  std::vector<Cycles> returns;  // when the page ran again after a stall

 private:
  ModelPace pace_;
  Browser browser_;
  Cycles end_;
  Cycles wall_{};
  Screen latest_;
  std::multimap<Cycles, KeyPress> keys_;
};

// F1 on the title to the presets, Esc to the custom settings, SPACE: its defaults, 3 sets
// of 10 repetitions, power 4, return 2, rests of 60. The first set's exercise runs from
// about 11 s to 81 s, its rest to about 143 s, and the workout ends at about 355 s.
const std::vector<std::pair<double, KeyPress>> kCustomDefaultsWorkout = {{0.1, f1()}, {0.5, esc()}, {0.8, space()}};
constexpr double kEnd = 480;

struct PageCase {
  std::string name;
  Browser browser;
  bool stalls;
  std::vector<std::pair<double, KeyPress>> more_keys;
};

class LatePageRun : public ::testing::TestWithParam<PageCase> {};

TEST_P(LatePageRun, PlaysEveryToneAndShowsEveryReturnAsAnUndisturbedRun) {
  const PageCase& c = GetParam();
  std::vector<std::pair<double, KeyPress>> keys = kCustomDefaultsWorkout;
  keys.insert(keys.end(), c.more_keys.begin(), c.more_keys.end());

  LatePage page(c.browser, at_seconds(kEnd));
  for (const auto& [s, k] : keys) page.press(at_seconds(s), k);
  try {
    run_program(page);
  } catch (const SimStop&) {
  }

  // The undisturbed run, looked at wherever the late page showed a screen after a stall,
  // once it has dealt with everything due by then.
  SimHost sim;
  for (const auto& [s, k] : keys) sim.press(at_seconds(s), k);
  std::map<Cycles, Screen> seen;
  for (const Cycles r : page.returns)
    sim.observe(r + Cycles{1}, [&seen, r](const SimHost& h) { seen[r] = h.screen(); });
  sim.stop_at(at_seconds(kEnd));
  try {
    run_program(sim);
  } catch (const SimStop&) {
  }

  ASSERT_GT(sim.tones().size(), 1000u);  // the whole workout, its sirens and rest beeps
  EXPECT_EQ(page.tones, sim.tones());
  EXPECT_EQ(!page.returns.empty(), c.stalls);
  for (const Cycles r : page.returns) {
    const auto shown = std::find_if(page.shown.begin(), page.shown.end(), [r](const auto& s) { return s.wall >= r; });
    ASSERT_NE(shown, page.shown.end());
    ASSERT_EQ(shown->wall, r) << "the page sleeps again before it has shown the present";
    for (int row = 1; row <= kRows; ++row)
      EXPECT_EQ(row_text(shown->screen, row), row_text(seen.at(r), row))
          << "row " << row << " at " << seconds_of(r) << " s";
  }
}

const Cycles kSecond = at_seconds(1), kMinute = at_seconds(60);

INSTANTIATE_TEST_SUITE_P(
    Browsers, LatePageRun,
    ::testing::Values(
        PageCase{"OnTime", on_time(), false, {}}, PageCase{"Jittery", jittery(), false, {}},
        // hidden 30 s during the first exercise: timers on whole seconds
        PageCase{"Hidden30sInTheExercise", stalled(at_seconds(30), at_seconds(60), kSecond), true, {}},
        // hidden from the exercise through the rest and on, woken once a minute
        PageCase{"Hidden400sOnceAMinute", stalled(at_seconds(50), at_seconds(450), kMinute), true, {}},
        PageCase{"Frozen30s", stalled(at_seconds(30), at_seconds(60), Cycles{}), true, {}},
        // F1 in the rest while hidden skips it; F1 right after a return ends the workout
        PageCase{"F1WhileHidden", stalled(at_seconds(60), at_seconds(240), kMinute), true, {{100.3, f1()}}},
        PageCase{"F1RightAfterAReturn", stalled(at_seconds(30), at_seconds(120), kMinute), true, {{120.02, f1()}}}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace veldo::test
