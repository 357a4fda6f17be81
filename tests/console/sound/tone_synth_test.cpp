// The synthesizer on its own: tones in, samples out, measured sample by sample.
#include "console/sound/tone_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "support/wave_analysis.hpp"

namespace veldo {
namespace {

using test::back_to_back;
using test::frequency_of;
using test::rising_crossings;
using test::siren_plan;
using test::sound_extent;
using test::TonePlan;

constexpr double kFull = ToneSynth::kAmplitude;
constexpr double kPi = 3.14159265358979323846;

ToneSynth synth_of(const std::vector<ToneSpan>& tones) {
  ToneSynth r;
  for (const ToneSpan& t : tones) r.add(t);
  return r;
}

std::vector<float> render_float(const ToneSynth& r, std::int64_t first, std::int64_t count) {
  std::vector<float> out(static_cast<std::size_t>(count));
  r.render(first, std::span<float>(out));
  return out;
}

std::vector<std::int16_t> render_s16(const ToneSynth& r, std::int64_t first, std::int64_t count) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(count));
  r.render(first, std::span<std::int16_t>(out));
  return out;
}

double peak(std::span<const float> x, std::size_t from, std::size_t to) {
  double p = 0.0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(double(x[i])));
  return p;
}

TEST(SampleAt, ToneEdgesStayWithinHalfASampleOverHoursOfSteps) {
  // One step is 82.388 samples: adding rounded step lengths would drift by a sample every
  // few steps; edges from the cumulative cycle count never do.
  for (std::int64_t n = 0; n < 4'000'000; n += 997) {
    const long double exact =
        static_cast<long double>(n) * kCyclesPerToneStep * kSampleRate / static_cast<long double>(kCyclesPerSecond);
    EXPECT_LE(std::fabs(static_cast<long double>(sample_at(tone_steps(n))) - exact), 0.5L) << n << " steps";
  }
  EXPECT_EQ(sample_at(Cycles{kCyclesPerSecond}), kSampleRate);
  EXPECT_EQ(sample_at(Cycles{-kCyclesPerSecond}), -kSampleRate);
}

TEST(ToneSynth, EachToneHasItsFrequencyAndExactLength) {
  struct Case {
    int frequency;
    std::int64_t steps;
  };
  // The program's beeps, buzz and siren tones, the shortest siren tone and the lowest
  // frequency the tone generator takes.
  const Case cases[] = {{1100, 165}, {3000, 165}, {70, 165}, {2200, 165}, {3200, 99},
                        {800, 13},   {475, 4},    {37, 400}, {8000, 33}};
  std::vector<TonePlan> plans;
  for (const Case& c : cases) {
    plans.push_back({c.frequency, c.steps});
    plans.push_back({32200, 33});  // a timed gap after each
  }
  // An odd start, off every grid.
  const std::vector<ToneSpan> tones = back_to_back(Cycles{12'345}, plans);
  const ToneSynth r = synth_of(tones);
  const std::int64_t first = sample_at(tones.front().start) - 200;
  const std::int64_t count = sample_at(tones.back().end) + 200 - first;
  const std::vector<float> x = render_float(r, first, count);
  const std::vector<std::int16_t> pcm = render_s16(r, first, count);
  const std::span<const float> xs(x);

  for (std::size_t i = 0; i < tones.size(); ++i) {
    const ToneSpan& tone = tones[i];
    const auto b = static_cast<std::size_t>(sample_at(tone.start) - first);
    const auto e = static_cast<std::size_t>(sample_at(tone.end) - first);
    SCOPED_TRACE(::testing::Message() << tone.frequency << " Hz, tone " << i);
    if (!audible(tone.frequency)) {
      for (std::size_t k = b; k < e; ++k) ASSERT_EQ(pcm[k], 0) << "at " << k - b;
      continue;
    }
    const auto extent = sound_extent(xs, b - 1, e + 1);
    ASSERT_TRUE(extent.has_value());
    EXPECT_EQ(extent->first, b);
    EXPECT_EQ(extent->last, e - 1);
    const std::size_t fade = static_cast<std::size_t>(r.fade_samples());
    const auto f = frequency_of(xs, b + fade, e - fade, kSampleRate);
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(*f, tone.frequency, tone.frequency * 0.003);
    EXPECT_NEAR(peak(xs, b + fade, e - fade), kFull, 1e-6);
  }
}

TEST(ToneSynth, TonesFromTwentyKilohertzUpAreExactSilenceForTheirFullLength) {
  struct Case {
    int frequency;
    bool heard;
  };
  const Case cases[] = {{19'000, true},  {20'000, false}, {25'000, false},
                        {32'000, false}, {32'200, false}, {32'767, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    const std::vector<TonePlan> plans = {{1000, 33}, {c.frequency, 99}, {1000, 33}};
    const std::vector<ToneSpan> tones = back_to_back(tone_steps(10), plans);
    const ToneSynth r = synth_of(tones);
    const std::int64_t b = sample_at(tones[1].start);
    const std::int64_t e = sample_at(tones[1].end);
    const std::vector<std::int16_t> pcm = render_s16(r, b, e - b);
    const auto extent = sound_extent(std::span<const std::int16_t>(pcm), 0, pcm.size());
    EXPECT_EQ(extent.has_value(), c.heard);
    if (c.heard) continue;
    // The beeps on both sides keep their lengths: they end and start exactly at the gap.
    const std::vector<float> around = render_float(r, b - 1, e - b + 2);
    EXPECT_NE(around.front(), 0.0f);
    EXPECT_NE(around.back(), 0.0f);
  }
}

TEST(ToneSynth, SirenIsContiguousAndCarriesItsPhaseAcrossTones) {
  const std::vector<TonePlan> plans = siren_plan(800, 900, 2000, 3000);
  ASSERT_EQ(plans.size(), 63u);
  const std::int64_t total_steps = std::accumulate(plans.begin(), plans.end(), std::int64_t{0},
                                                   [](std::int64_t sum, const TonePlan& s) { return sum + s.steps; });
  ASSERT_EQ(total_steps, 672);
  const std::vector<ToneSpan> tones = back_to_back(Cycles{777}, plans);
  const ToneSynth r = synth_of(tones);
  const std::int64_t s0 = sample_at(tones.front().start);
  const std::int64_t s1 = sample_at(tones.back().end);
  const std::int64_t first = s0 - 100;
  const std::vector<float> x = render_float(r, first, s1 - first + 100);
  const std::span<const float> xs(x);

  // One run of sound: it starts and ends exactly where the siren does, with no gap.
  const auto extent = sound_extent(xs, 0, x.size());
  ASSERT_TRUE(extent.has_value());
  EXPECT_EQ(extent->first, static_cast<std::size_t>(s0 - first));
  EXPECT_EQ(extent->last, static_cast<std::size_t>(s1 - 1 - first));
  // Full loudness from the end of the fade-in to the start of the fade-out: no fade, and
  // no dip, where one tone meets the next.
  const auto fade = static_cast<std::size_t>(r.fade_samples());
  for (std::size_t w = extent->first + fade; w + 48 < extent->last - fade; w += 24) {
    ASSERT_NEAR(peak(xs, w, w + 48), kFull, 1e-6) << "dip at sample " << w;
  }

  // Where the wave must rise through zero, if the phase runs on from tone to tone: at the
  // times where the phase summed over all earlier tones reaches a whole cycle. A sample
  // stands for the middle of its interval, so time t is position t - 0.5.
  std::vector<double> expected;
  double phase = 0.0;  // cycles
  for (const ToneSpan& t : tones) {
    const std::int64_t b = sample_at(t.start);
    const std::int64_t e = sample_at(t.end);
    const double rate = double(t.frequency) / kSampleRate;
    for (double k = std::ceil(phase); k < phase + rate * double(e - b); k += 1.0) {
      const double time = double(b) + (k - phase) / rate;
      if (time > double(s0) + 2.0) expected.push_back(time - 0.5 - double(first));
    }
    phase += rate * double(e - b);
  }
  std::erase_if(expected, [&](double p) { return p >= double(extent->last); });
  const std::vector<double> measured = rising_crossings(xs, extent->first + 2, extent->last + 1);
  ASSERT_EQ(measured.size(), expected.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    ASSERT_NEAR(measured[i], expected[i], 0.15) << "rising edge " << i;
  }
}

TEST(ToneSynth, FadeIsARaisedCosineOfAboutAMillisecondInsideTheTone) {
  // Lengths in steps; a step is 82 samples, so the shortest fades shrink to a quarter.
  for (const std::int64_t n_steps : {1, 2, 3, 13, 165}) {
    SCOPED_TRACE(::testing::Message() << n_steps << " steps");
    const ToneSpan tone{tone_steps(50), tone_steps(50 + n_steps), 1000};
    const ToneSynth r = synth_of({tone});
    const std::int64_t b = sample_at(tone.start);
    const std::int64_t e = sample_at(tone.end);
    const std::int64_t fade = std::min<std::int64_t>(48, (e - b) / 4);
    const std::vector<float> x = render_float(r, b, e - b);
    const auto n = static_cast<std::size_t>(fade);
    for (std::size_t k = 0; k < n; ++k) {
      const double gain = 0.5 - 0.5 * std::cos(kPi * double(k + 1) / double(fade + 1));
      ASSERT_LE(std::fabs(x[k]), kFull * gain + 1e-7) << "fade-in at " << k;
      ASSERT_LE(std::fabs(x[x.size() - 1 - k]), kFull * gain + 1e-7) << "fade-out at " << k;
    }
    // No click: the first and last samples are nearly silent, yet the tone's length holds.
    EXPECT_LT(std::fabs(x.front()), 0.002);
    EXPECT_LT(std::fabs(x.back()), 0.002);
    EXPECT_NE(x.front(), 0.0f);
    EXPECT_NE(x.back(), 0.0f);
    // Full loudness right after the fade-in.
    EXPECT_NEAR(peak(std::span<const float>(x), n, n + 8), kFull, 1e-6);
  }
}

TEST(ToneSynth, RenderingInPiecesGivesTheSameSamplesAsAtOnce) {
  std::vector<TonePlan> plans = siren_plan(400, 500, 1000, 2000);
  plans.insert(plans.begin() + 10, TonePlan{32000, 40});
  plans.push_back({70, 165});
  const std::vector<ToneSpan> tones = back_to_back(Cycles{5}, plans);
  const ToneSynth r = synth_of(tones);
  const std::int64_t count = sample_at(tones.back().end) + 50;
  const std::vector<std::int16_t> whole = render_s16(r, 0, count);
  std::vector<std::int16_t> pieces;
  std::uint32_t seed = 12345;
  for (std::int64_t at = 0; at < count;) {
    seed = seed * 1664525u + 1013904223u;
    const std::int64_t n = std::min<std::int64_t>(1 + seed % 700, count - at);
    const std::vector<std::int16_t> piece = render_s16(r, at, n);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    at += n;
  }
  EXPECT_EQ(pieces, whole);
}

// The square wave written out sample by sample, for a timeline added whole: a tone that
// meets the audible tone before it carries its phase on and neither fades there; a run fades
// in and out over a millisecond (a quarter of a shorter tone). The synthesizer writes the
// flat parts of the wave as whole stretches; they must equal this to the bit.
std::vector<double> reference_render(const std::vector<ToneSpan>& tones, int rate, std::int64_t first,
                                     std::int64_t count) {
  struct Seg {
    std::int64_t begin, end, frequency, phase;
    bool joins;
  };
  std::vector<Seg> segs;
  for (const ToneSpan& t : tones) {
    if (!audible(t.frequency)) continue;
    std::int64_t b = sample_at(t.start, rate);
    const std::int64_t e = sample_at(t.end, rate);
    const Seg* prev = segs.empty() ? nullptr : &segs.back();
    if (prev != nullptr) b = std::max(b, prev->end);
    if (e <= b) continue;
    const bool joins = prev != nullptr && prev->end == b;
    const std::int64_t phase = joins ? (prev->phase + (prev->end - prev->begin) * prev->frequency) % rate : 0;
    segs.push_back({b, e, t.frequency, phase, joins});
  }
  const auto blep = [](double t, double dt) {
    if (t < dt) {
      const double x = t / dt;
      return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
      const double x = (t - 1.0) / dt;
      return x * x + x + x + 1.0;
    }
    return 0.0;
  };
  const auto raised_cosine = [](std::int64_t i, std::int64_t n) {
    return 0.5 - 0.5 * std::cos(kPi * double(i + 1) / double(n + 1));
  };
  const double inv_rate = 1.0 / rate;
  std::vector<double> out(static_cast<std::size_t>(count), 0.0);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Seg& s = segs[i];
    const std::int64_t fade = std::min<std::int64_t>(rate / 1000, (s.end - s.begin) / 4);
    const std::int64_t fade_in = s.joins ? 0 : fade;
    const std::int64_t fade_out = i + 1 < segs.size() && segs[i + 1].joins ? 0 : fade;
    const double dt = double(s.frequency) * inv_rate;
    for (std::int64_t n = std::max(first, s.begin); n < std::min(first + count, s.end); ++n) {
      const std::int64_t p = (s.phase + (n - s.begin) * s.frequency) % rate;
      double t = (double(p) + 0.5 * double(s.frequency)) * inv_rate;
      if (t >= 1.0) t -= 1.0;
      double t_fall = t + 0.5;
      if (t_fall >= 1.0) t_fall -= 1.0;
      const double wave = (t < 0.5 ? 1.0 : -1.0) + blep(t, dt) - blep(t_fall, dt);
      double gain = kFull;
      if (n - s.begin < fade_in) gain *= raised_cosine(n - s.begin, fade_in);
      if (s.end - 1 - n < fade_out) gain *= raised_cosine(s.end - 1 - n, fade_out);
      out[static_cast<std::size_t>(n - first)] = wave * gain;
    }
  }
  return out;
}

TEST(ToneSynth, RendersEverySampleAsTheWaveWrittenOutSampleBySample) {
  std::vector<TonePlan> beeps;
  // The program's tones, odd frequencies (a half step of phase), frequencies around where
  // the wave's edges leave no flat part between them, and tones short enough to shorten
  // their fades, each alone and back to back.
  for (const TonePlan& t : std::vector<TonePlan>{{1100, 165},
                                                 {3000, 165},
                                                 {70, 165},
                                                 {2200, 165},
                                                 {3200, 99},
                                                 {800, 13},
                                                 {475, 4},
                                                 {37, 400},
                                                 {8000, 33},
                                                 {805, 13},
                                                 {11'999, 20},
                                                 {12'000, 20},
                                                 {13'001, 20},
                                                 {19'999, 20},
                                                 {1000, 1},
                                                 {1001, 2},
                                                 {999, 3}}) {
    beeps.push_back(t);
    beeps.push_back({32'200, 7});
  }
  std::vector<TonePlan> joined = {{1000, 1}, {1500, 2}, {2001, 3}, {11'000, 13}, {13'000, 13}, {700, 13}};
  std::vector<TonePlan> siren = siren_plan(400, 500, 1000, 2000);
  siren.insert(siren.begin() + 10, TonePlan{32'000, 40});
  struct Case {
    const char* name;
    int rate;
    Cycles start;
    const std::vector<TonePlan>& plans;
  };
  const Case cases[] = {
      {"beeps with gaps", kSampleRate, Cycles{12'345}, beeps}, {"beeps at 44.1 kHz", 44'100, Cycles{777}, beeps},
      {"short tones joined", kSampleRate, Cycles{5}, joined},  {"a siren with a gap", kSampleRate, Cycles{0}, siren},
      {"a siren at 44.1 kHz", 44'100, Cycles{31}, siren},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ToneSpan> tones = back_to_back(c.start, c.plans);
    ToneSynth r(c.rate);
    for (const ToneSpan& t : tones) r.add(t);
    const std::int64_t first = sample_at(tones.front().start, c.rate) - 100;
    const std::int64_t count = sample_at(tones.back().end, c.rate) + 100 - first;
    const std::vector<double> want = reference_render(tones, c.rate, first, count);
    // In pieces of an odd length, so that pieces begin everywhere: inside fades, edges and
    // flat stretches.
    constexpr std::int64_t kPiece = 37;
    for (std::int64_t at = first; at < first + count; at += kPiece) {
      const std::int64_t n = std::min(kPiece, first + count - at);
      const std::vector<float> x = render_float(r, at, n);
      const std::vector<std::int16_t> pcm = render_s16(r, at, n);
      for (std::int64_t k = 0; k < n; ++k) {
        const double v = want[static_cast<std::size_t>(at - first + k)];
        const auto expected = static_cast<std::int16_t>(std::clamp(std::round(v * 32767.0), -32768.0, 32767.0));
        ASSERT_EQ(x[static_cast<std::size_t>(k)], static_cast<float>(v)) << "sample " << at + k;
        ASSERT_EQ(pcm[static_cast<std::size_t>(k)], expected) << "sample " << at + k;
      }
    }
  }
}

// The device thread renders as tones arrive; these are the rules that keep what it has
// already sent consistent with what it sends next.
class StreamingRender : public ::testing::Test {
 protected:
  const ToneSpan a_{tone_steps(100), tone_steps(113), 800};
  const ToneSpan b_{tone_steps(113), tone_steps(126), 805};
  const std::int64_t a_end_ = sample_at(a_.end);
};

TEST_F(StreamingRender, ToneJoinsThePreviousOneWhileItsFadeOutIsStillUnwritten) {
  ToneSynth r;
  r.add(a_);
  const std::int64_t rendered = a_end_ - 100;
  r.add(b_, rendered);
  const ToneSynth pure = synth_of({a_, b_});
  EXPECT_EQ(render_s16(r, rendered, 400), render_s16(pure, rendered, 400));
}

TEST_F(StreamingRender, ToneAfterAWrittenFadeOutStartsANewRun) {
  ToneSynth r;
  r.add(a_);
  const std::int64_t rendered = a_end_ - 10;  // inside the fade-out of `a_`
  const std::vector<std::int16_t> before = render_s16(r, rendered, 10);
  r.add(b_, rendered);
  // What went out stays right, and `b_` fades in from phase 0 as a lone tone would.
  EXPECT_EQ(render_s16(r, rendered, 10), before);
  const ToneSynth lone = synth_of({b_});
  EXPECT_EQ(render_s16(r, a_end_, 400), render_s16(lone, a_end_, 400));
}

TEST_F(StreamingRender, ToneReachingBackBeforeWhatWentOutIsCutThereAndFadesIn) {
  ToneSynth r;
  const Cycles cut = b_.start + Cycles{745};
  const std::int64_t rendered = sample_at(cut);
  r.add(b_, rendered);
  const ToneSynth lone = synth_of({ToneSpan{cut, b_.end, 805}});
  EXPECT_EQ(render_s16(r, rendered - 40, 500), render_s16(lone, rendered - 40, 500));
  EXPECT_EQ(r.next_sound(0)->begin, rendered);
}

TEST_F(StreamingRender, RestartInsideAToneFadesInFromPhaseZero) {
  const ToneSpan c{b_.end, b_.end + tone_steps(13), 810};
  ToneSynth r = synth_of({a_, b_, c});
  const Cycles restart = b_.start + Cycles{3'001};
  r.restart_at(sample_at(restart));
  // The rest of `b_` starts like a tone of its own there, and `c` still joins it.
  const ToneSynth fresh = synth_of({ToneSpan{restart, b_.end, 805}, c});
  const std::int64_t s = sample_at(restart);
  EXPECT_EQ(render_s16(r, s - 20, 2000), render_s16(fresh, s - 20, 2000));
}

TEST_F(StreamingRender, ForgettingThePastKeepsWhatFollows) {
  ToneSynth r = synth_of({a_, b_, {b_.end, b_.end + tone_steps(20), 32000}});
  r.add({b_.end + tone_steps(40), b_.end + tone_steps(60), 1100});
  const std::int64_t cut = a_end_ + 5;
  const std::vector<std::int16_t> before = render_s16(r, cut, 6000);
  r.forget_before(cut);
  EXPECT_EQ(render_s16(r, cut, 6000), before);
  // The silent gap holds no sound: the next sound after `b_` is the 1100 Hz beep.
  EXPECT_EQ(r.next_sound(sample_at(b_.end))->begin, sample_at(b_.end + tone_steps(40)));
}

}  // namespace
}  // namespace veldo
