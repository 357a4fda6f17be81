#include <algorithm>
#include <functional>

#include "elements/siren.hpp"
#include "program/cues.hpp"
#include "support/harness.hpp"

namespace veldo::test {
namespace {

using Tones = ConsoleTest;

TEST_F(Tones, BackgroundQueueTakes39ThenEachCallWaitsForOneTone) {
  con.set_tone_mode(ToneMode::Background);
  std::vector<Cycles> returned;
  for (int i = 0; i < 42; ++i) {
    con.play_tone(1000 + i, 1);  // 33 steps each
    returned.push_back(con.model_time());
  }
  for (int i = 0; i < 39; ++i) EXPECT_EQ(returned[i], Cycles{0}) << i;
  // The 40th call waits until the first tone has ended and the second has started.
  for (int i = 39; i < 42; ++i) EXPECT_EQ(returned[i], tone_steps(33) * (i - 38)) << i;
  // The tones queued ahead of the clock are the host's once it has come to them.
  EXPECT_EQ(host.tones().size(), 39u);
  // The next step that is not a tone waits until the clock has come there.
  con.clear_screen();
  EXPECT_EQ(host.now(), tone_steps(33) * 3);
  ASSERT_EQ(host.tones().size(), 42u);
  for (std::size_t i = 1; i < host.tones().size(); ++i)
    EXPECT_EQ(host.tones()[i].start, host.tones()[i - 1].end) << "back to back at " << i;
}

// 63 tones of 33 steps: 24 of them wait for a place, 1.36 s in all.
struct Overflow : Tones {
  static constexpr int kTones = 63;
  static Cycles last_room() { return tone_steps(33) * (kTones - 39); }
  void play() {
    con.set_tone_mode(ToneMode::Background);
    for (int i = 0; i < kTones; ++i) con.play_tone(800 + 5 * i, 1);
  }
};

TEST_F(Overflow, TheProgramSleepsOncePerHalfSecondOfItNotOncePerTone) {
  play();
  con.locate(5, 5);
  EXPECT_EQ(host.now(), last_room());
  EXPECT_LE(host.waits(), 3u) << "24 tones waited for";
  EXPECT_EQ(host.tones().size(), static_cast<std::size_t>(kTones));
}

TEST_F(Overflow, WhatWasDrawnBeforeShowsAtOnce) {
  con.print_text("count 3");
  play();
  EXPECT_EQ(host.presents(), 1u);
  EXPECT_EQ(row_text(host.screen(), 1, 1, 7), "count 3");
}

TEST_F(Overflow, AKeyPressedMeanwhileDoesNotEndASleepThatBeginsAfter) {
  host.press(at_seconds(0.2), key('a'));
  play();
  con.sleep_seconds(1);
  EXPECT_EQ(host.now(), tick_start(first_tick_after(last_room()) + 17));  // its full 18 ticks
  EXPECT_EQ(con.poll_key(), char_key('a'));
}

TEST_F(Overflow, ATimerFiringMeanwhileIsDeliveredAtTheNextToneAsWithoutIt) {
  con.arm_timer(1, [this] { fired.push_back(con.model_time()); });
  con.timer_on();
  play();
  ASSERT_EQ(fired.size(), 1u);
  // The firing at tick 18 is found at the first call whose place came after it.
  const Cycles firing = tick_start(18);
  EXPECT_GE(fired[0], firing);
  EXPECT_LT(fired[0] - firing, tone_steps(33));
}

// F1 during a siren that waits for places in the queue: it is taken in at the first call
// whose step boundary is at or after it, when the calls before have queued their tones and
// the rest none. The boundaries follow from the siren's timeline alone: the first 40 calls
// come at once, each later one when the tone 39 places before it starts; the step after
// the siren comes when its last call found room.
TEST(SirenQuit, F1IsTakenInAtTheCallItCameBeforeWithTheTonesQueuedUntilThen) {
  const struct {
    const char* name;
    std::function<void(Console&)> play;
  } sirens[] = {
      {"countdown siren", [](Console& con) { play_siren(con, kCountdownSiren); }},
      {"set-end siren", [](Console& con) { play_siren(con, kSetEndSiren); }},
      {"63 tones of 33 steps",
       [](Console& con) {
         for (int i = 0; i < 63; ++i) con.play_tone(800 + 5 * i, 1);
       }},
  };
  // Moments of the press, from the boundaries: b[i] is call i's, b.back() the step after.
  const struct {
    const char* name;
    std::function<Cycles(const std::vector<Cycles>&)> at;
  } moments[] = {
      {"at the start, before the queue fills", [](const auto&) { return Cycles{}; }},
      {"a cycle after the start", [](const auto&) { return Cycles{1}; }},
      {"a tenth into the waits", [](const auto& b) { return Cycles{b.back().count() / 10}; }},
      {"a third into the waits", [](const auto& b) { return Cycles{b.back().count() / 3}; }},
      {"halfway through the waits", [](const auto& b) { return Cycles{b.back().count() / 2}; }},
      {"nine tenths into the waits", [](const auto& b) { return Cycles{b.back().count() * 9 / 10}; }},
      {"right at a place freeing", [](const auto& b) { return b[45]; }},
      {"a cycle after a place freed", [](const auto& b) { return b[45] + Cycles{1}; }},
      {"right as the last call finds room", [](const auto& b) { return b[b.size() - 2]; }},
      {"after the last wait", [](const auto& b) { return b[b.size() - 2] + Cycles{1}; }},
      {"as the step after the siren comes", [](const auto& b) { return b.back(); }},
  };
  for (const auto& siren : sirens) {
    SCOPED_TRACE(siren.name);
    std::vector<ToneSpan> timeline;
    {
      Simulation alone;
      alone.con.set_tone_mode(ToneMode::Background);
      siren.play(alone.con);
      alone.con.clear_screen();
      timeline = alone.host.tones();
    }
    ASSERT_GT(timeline.size(), 46u);
    std::vector<Cycles> b;
    for (std::size_t i = 0; i <= timeline.size(); ++i) b.push_back(timeline[i < 39 ? 0 : i - 39].start);
    for (const auto& moment : moments) {
      for (const bool leaves : {true, false}) {
        SCOPED_TRACE(std::string(moment.name) + (leaves ? ", the handler leaves" : ", the handler returns"));
        const Cycles pressed = moment.at(b);
        const auto call = static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), pressed) - b.begin());
        const std::vector<ToneSpan> queued_before(timeline.begin(), timeline.begin() + static_cast<long>(call));

        Simulation sim;
        sim.con.set_tone_mode(ToneMode::Background);
        struct Seen {
          Cycles model_time, host_time;
          std::vector<ToneSpan> tones;
        };
        std::vector<Seen> seen;
        sim.con.quit_trap_on([&] {
          const Cycles model_time = sim.con.model_time();
          const std::vector<ToneSpan> tones = sim.host.tones();
          sim.con.clear_screen();  // the screen after F1 shows when the clock is there
          seen.push_back({model_time, sim.host.now(), tones});
          if (leaves) throw std::runtime_error("left");
        });
        sim.host.press(pressed, f1());
        try {
          siren.play(sim.con);
          sim.con.clear_screen();
        } catch (const std::runtime_error&) {
          sim.con.continued();
        }
        sim.con.present();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].model_time, b[call]) << "taken in at call " << call;
        EXPECT_EQ(seen[0].host_time, b[call]);
        EXPECT_EQ(seen[0].tones, queued_before);
        EXPECT_EQ(sim.host.tones(), leaves ? queued_before : timeline);
      }
    }
  }
}

// Two F1s during a siren, the second soon after the first: the console meets each boundary
// when the clock comes to it, so two presses before one boundary are one occurrence, and
// each later one is delivered once, at the boundary of the call it came before.
TEST(SirenQuit, TwoQuickF1sAreDeliveredAsOftenAsBoundariesCameBetweenThem) {
  for (const Siren& siren : {kCountdownSiren, kSetEndSiren}) {
    std::vector<ToneSpan> timeline;
    {
      Simulation alone;
      alone.con.set_tone_mode(ToneMode::Background);
      play_siren(alone.con, siren);
      alone.con.clear_screen();
      timeline = alone.host.tones();
    }
    ASSERT_GT(timeline.size(), 46u);
    std::vector<Cycles> b;
    for (std::size_t i = 0; i <= timeline.size(); ++i) b.push_back(timeline[i < 39 ? 0 : i - 39].start);
    const Cycles tone = b[46] - b[45];
    auto call_of = [&](Cycles p) { return std::lower_bound(b.begin(), b.end(), p) - b.begin(); };
    for (std::size_t first = 38; first + 1 < b.size(); ++first) {
      for (const std::int64_t cycles_after : {std::int64_t{0}, std::int64_t{1}}) {
        for (const std::int64_t half_tones_between : {0, 1, 2, 3, 5, 8}) {
          const Cycles p1 = b[first] + Cycles{cycles_after};
          const Cycles p2 = p1 + Cycles{tone.count() * half_tones_between / 2 + 1};
          SCOPED_TRACE(testing::Message() << "F1s at " << p1.count() << " and " << p2.count() << " cycles");
          std::vector<Cycles> want;
          for (const Cycles p : {p1, p2}) {
            const auto call = static_cast<std::size_t>(call_of(p));
            if (call < b.size() && (want.empty() || want.back() != b[call])) want.push_back(b[call]);
          }
          Simulation sim;
          sim.con.set_tone_mode(ToneMode::Background);
          std::vector<Cycles> model_times;
          std::vector<Cycles> host_times;
          sim.con.quit_trap_on([&] {
            model_times.push_back(sim.con.model_time());
            host_times.push_back(sim.host.now());
          });
          sim.host.press(p1, f1());
          sim.host.press(p2, f1());
          play_siren(sim.con, siren);
          sim.con.clear_screen();
          sim.con.present();
          EXPECT_EQ(model_times, want);
          EXPECT_EQ(host_times, want) << "each delivered as the clock comes to its boundary";
          EXPECT_EQ(sim.host.tones(), timeline);
        }
      }
    }
  }
}

TEST_F(Tones, ForegroundWaitsForTheToneBeforeAndReturnsAtOnce) {
  con.play_tone(3000, 5);
  EXPECT_EQ(host.now(), Cycles{0});
  con.play_tone(32000, 3);
  EXPECT_EQ(host.now(), tone_steps(165));  // about 0.283 s
  ASSERT_EQ(host.tones().size(), 2u);
  EXPECT_EQ(tone_steps_of(host.tones()[1]), 99);
  EXPECT_EQ(host.tones()[1].start, tone_steps(165));
}

TEST_F(Tones, SettingForegroundDrainsTheQueue) {
  con.set_tone_mode(ToneMode::Background);
  for (int i = 0; i < 20; ++i) con.play_tone(800, 0.4);  // 13 steps each
  EXPECT_EQ(host.now(), Cycles{0});
  con.set_tone_mode(ToneMode::Foreground);
  EXPECT_EQ(host.now(), tone_steps(20 * 13));
  con.set_tone_mode(ToneMode::Foreground);  // nothing left: returns at once
  EXPECT_EQ(host.now(), tone_steps(20 * 13));
  con.set_tone_mode(ToneMode::Background);
  EXPECT_EQ(host.now(), tone_steps(20 * 13));
}

TEST_F(Tones, SilentGeneratorStartsANewToneAtOnce) {
  con.set_tone_mode(ToneMode::Background);
  con.play_tone(2200, 5);
  con.sleep_seconds(1);  // the tone has long ended
  const Cycles now = host.now();
  con.play_tone(2200, 5);
  EXPECT_EQ(host.tones().back().start, now);
}

TEST_F(Tones, EventsWaitWhileAToneCallBlocks) {
  con.arm_timer(1, [this] { fired.push_back(host.now()); });
  con.timer_on();
  con.set_tone_mode(ToneMode::Background);
  for (int i = 0; i < 39; ++i) con.play_tone(500, 5);  // 39 x 165 steps: several seconds
  con.set_tone_mode(ToneMode::Foreground);             // blocks across several firings
  EXPECT_TRUE(fired.empty());
  con.clear_screen();  // the first step after the block delivers one merged firing
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], tone_steps(39 * 165));
}

}  // namespace
}  // namespace veldo::test
