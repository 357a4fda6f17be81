// The browser host holds the screen awake from a workout's first tone to the quit prompt,
// and learns both from what any host sees: the tones and the waits.
#include "console/web/workout_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "flow/screen_graph.hpp"
#include "support/harness.hpp"

namespace veldo::test {
namespace {

// The simulated host, with the watch fed as the browser host feeds it.
class WatchedHost final : public Host {
 public:
  struct Change {
    Cycles at;
    bool in_workout;
  };

  explicit WatchedHost(SimHost& sim) : sim_(sim) {}
  Cycles now() override { return sim_.now(); }
  void present(const Screen& screen, bool blink_on) override { sim_.present(screen, blink_on); }
  std::vector<TimedPress> wait_until(Cycles deadline) override {
    if (watch_.waiting_until(deadline)) changes.push_back({sim_.now(), watch_.in_workout()});
    return sim_.wait_until(deadline);
  }
  std::vector<TimedPress> take_presses() override { return sim_.take_presses(); }
  void queue_tone(const ToneSpan& tone) override {
    if (watch_.tone_queued()) changes.push_back({sim_.now(), watch_.in_workout()});
    sim_.queue_tone(tone);
  }

  std::vector<Change> changes;

 private:
  SimHost& sim_;
  web::WorkoutWatch watch_;
};

struct Session {
  SimHost sim;
  WatchedHost host{sim};
  Console con{host};
  ProgramState program{con};
  std::vector<std::pair<GraphPoint, Cycles>> entered;

  // Runs until the program waits for keys that will not come.
  void run() {
    try {
      run_screen_graph(program, [this](const ContinueAt& to) { entered.push_back({to.to, sim.now()}); });
    } catch (const SimStop&) {
    }
  }
  Cycles first(GraphPoint p, int nth = 1) const {
    for (const auto& [point, at] : entered)
      if (point == p && --nth == 0) return at;
    ADD_FAILURE() << "point not entered";
    return Cycles::max();
  }
};

// From the introduction: the custom settings as they start, 3 sets with rests of 60.
const std::vector<KeyPress> kCustomDefaults = {space(), esc(), space()};

TEST(WorkoutWatch, HoldsFromTheFirstCountdownThroughEveryRestToTheQuitPrompt) {
  Session s;
  type_keys(s.sim, at_seconds(13), kCustomDefaults);
  s.run();
  ASSERT_EQ(s.host.changes.size(), 2u);
  EXPECT_TRUE(s.host.changes[0].in_workout);
  EXPECT_EQ(s.host.changes[0].at, s.first(GraphPoint::CountdownCount));  // the set-number beep
  EXPECT_LT(s.first(GraphPoint::RestCount, 2), s.host.changes[1].at);    // both rests ran meanwhile
  EXPECT_FALSE(s.host.changes[1].in_workout);
  EXPECT_GE(s.host.changes[1].at, s.first(GraphPoint::QuitPrompt, 2));
}

TEST(WorkoutWatch, F1InARestGoesOnWithTheWorkoutAndF1InACountdownEndsIt) {
  Session probe;
  type_keys(probe.sim, at_seconds(13), kCustomDefaults);
  probe.run();
  const Cycles rest = probe.first(GraphPoint::RestCount);

  Session s;
  type_keys(s.sim, at_seconds(13), kCustomDefaults);
  s.sim.press(rest + at_seconds(2), f1());  // skips the rest: the next countdown begins
  const Cycles quit = rest + at_seconds(5);
  s.sim.press(quit, f1());  // in that countdown: the quit prompt
  // SPACE to the presets, and the same workout again, to its end.
  type_keys(s.sim, rest + at_seconds(10), kCustomDefaults);
  s.run();
  EXPECT_GE(s.first(GraphPoint::CountdownSkippedRest), rest + at_seconds(2));
  ASSERT_EQ(s.host.changes.size(), 4u);
  EXPECT_TRUE(s.host.changes[0].in_workout);
  EXPECT_FALSE(s.host.changes[1].in_workout);
  EXPECT_GE(s.host.changes[1].at, quit);
  EXPECT_LT(s.host.changes[1].at, quit + at_seconds(0.1));
  EXPECT_TRUE(s.host.changes[2].in_workout);
  EXPECT_GT(s.host.changes[2].at, rest + at_seconds(10));
  EXPECT_FALSE(s.host.changes[3].in_workout);
}

TEST(WorkoutWatch, NoWorkoutNoHold) {
  Session s;
  type_keys(s.sim, at_seconds(13), {space(), esc()});  // to the custom settings, and no further
  s.run();
  EXPECT_TRUE(s.host.changes.empty());
}

}  // namespace
}  // namespace veldo::test
