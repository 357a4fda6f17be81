/*
 * Plays sirens on a simulated host and compares the logged tones with sweeps written out as
 * frequency bands. tones_of expands the bands into one entry per tone. The main test checks both
 * when play_siren hands control back and what has sounded once the queue is played out.
 */
#include "elements/siren.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

struct Band {
  int from_hz;
  int to_hz;
  std::int64_t steps;  // length of each tone of the band
};

std::vector<std::pair<int, std::int64_t>> tones_of(const std::vector<std::vector<Band>>& sweeps) {
  std::vector<std::pair<int, std::int64_t>> out;
  for (const auto& sweep : sweeps)
    for (const Band& b : sweep) {
      const int step = b.from_hz <= b.to_hz ? 5 : -5;
      // The end is tested for equality after the tone is added. A band of 500 to 500 therefore
      // gives one tone, and the two ends must lie a multiple of 5 Hz apart or the loop never
      // stops.
      for (int f = b.from_hz;; f += step) {
        out.emplace_back(f, b.steps);
        if (f == b.to_hz) break;
      }
    }
  return out;
}

TEST(Siren, TonesAndLengthsOfBothParameterSets) {
  const std::vector<Band> countdown_rise = {{800, 860, 13}, {865, 900, 15}};
  const std::vector<Band> countdown_fall = {{500, 480, 6}, {475, 400, 4}};
  const std::vector<Band> set_end_rise = {{400, 430, 13}, {435, 475, 15}, {480, 500, 16}};
  const std::vector<Band> set_end_fall = {{500, 500, 9}, {495, 410, 7}, {405, 400, 6}};
  const struct {
    const char* name;
    Siren siren;
    std::vector<std::pair<int, std::int64_t>> tones;
    // For the countdown, a rise takes 7 × 0 + 13 × 13 + 8 × 15 = 289 steps and the fall 5 × 6 + 16
    // × 4 = 94, so 289 + 94 + 289 = 672. The first 24 tones are the rise and three tones of 6:
    // 307.
    std::int64_t whole_steps;
    std::int64_t steps_until_return;  // the first 24 tones: the 63rd finds room when the 24th ends
  } cases[] = {
      {"countdown", kCountdownSiren, tones_of({countdown_rise, countdown_fall, countdown_rise}), 672, 307},
      {"set end", kSetEndSiren, tones_of({set_end_rise, set_end_fall, set_end_rise}), 759, 329},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    Console con(host);
    con.set_tone_mode(ToneMode::Background);
    play_siren(con, c.siren);
    // Model time stands well short of the siren's full length here, because background tones go on
    // sounding after the call returns.
    EXPECT_EQ(con.model_time(), tone_steps(c.steps_until_return));
    con.present();  // the tones queued ahead of the clock reach the host as it comes to them

    const std::vector<ToneSpan>& log = host.tones();
    ASSERT_EQ(c.tones.size(), 63u);
    ASSERT_EQ(log.size(), 63u);
    std::int64_t whole = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].frequency, c.tones[i].first) << "tone " << i + 1;
      EXPECT_EQ(tone_steps_of(log[i]), c.tones[i].second) << "tone " << i + 1 << " at " << log[i].frequency << " Hz";
      // Each start must equal the previous end exactly, so both a pause and an overlap fail.
      EXPECT_EQ(log[i].start, i == 0 ? Cycles{} : log[i - 1].end) << "tone " << i + 1 << " follows without a gap";
      whole += tone_steps_of(log[i]);
    }
    EXPECT_EQ(whole, c.whole_steps);
  }
}

// The falling sweep keeps its 500 to 400 Hz range whatever low and high are: 100 / 5 + 1 = 21
// tones.
TEST(Siren, AHighBelowTheLowPlaysOnlyTheFallingSweep) {
  SimHost host;
  Console con(host);
  con.set_tone_mode(ToneMode::Background);
  play_siren(con, {.low = 900, .high = 800, .rising_divisor = 2000, .falling_divisor = 3000});
  ASSERT_EQ(host.tones().size(), 21u);
  EXPECT_EQ(host.tones().front().frequency, 500);
  EXPECT_EQ(host.tones().back().frequency, 400);
}

}  // namespace
}  // namespace veldo::test
