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
  ASSERT_EQ(host.tones().size(), 42u);
  for (std::size_t i = 1; i < host.tones().size(); ++i)
    EXPECT_EQ(host.tones()[i].start, host.tones()[i - 1].end) << "back to back at " << i;
  // The next step that is not a tone waits until the clock has come there.
  con.clear_screen();
  EXPECT_EQ(host.now(), tone_steps(33) * 3);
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

TEST_F(Overflow, F1MeanwhileIsDeliveredWithinHalfASecondAndTheRestOfTheSirenIsNotQueued) {
  bool quit = false;
  Cycles quit_at{};
  con.quit_trap_on([&] {
    quit = true;
    quit_at = host.now();
    throw Leave{1};
  });
  const Cycles pressed = at_seconds(0.1);
  host.press(pressed, f1());
  try {
    play();
  } catch (const Leave&) {
    con.continued();
  }
  ASSERT_TRUE(quit);
  EXPECT_LE(quit_at - pressed, Console::kMostAhead + tone_steps(33));
  EXPECT_LT(host.tones().size(), static_cast<std::size_t>(kTones));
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
