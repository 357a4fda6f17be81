// The synthesizer's cost per second of audio.
#include <benchmark/benchmark.h>

#include <vector>

#include "console/sound/tone_synth.hpp"

namespace veldo {
namespace {

// 5 ms pieces. The sound thread renders up to its whole buffer at once; the cost per sample
// is the synthesizer's either way.
constexpr std::int64_t kPeriod = 240;

// Tones of `length` steps back to back for one second, frequencies sweeping as a siren's.
ToneSynth one_second_of(std::int64_t length, bool with_gaps) {
  ToneSynth r;
  Cycles t{0};
  int f = 400;
  while (t < Cycles{kCyclesPerSecond}) {
    r.add({t, t + tone_steps(length), f});
    t += tone_steps(length);
    if (with_gaps) {
      r.add({t, t + tone_steps(length), 32000});
      t += tone_steps(length);
    }
    f = f >= 900 ? 400 : f + 5;
  }
  return r;
}

void render_second(benchmark::State& state, const ToneSynth& r) {
  std::vector<std::int16_t> chunk(kPeriod);
  for (auto _ : state) {
    for (std::int64_t at = 0; at < kSampleRate; at += kPeriod) {
      r.render(at, std::span<std::int16_t>(chunk));
      benchmark::DoNotOptimize(chunk.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSampleRate);
  state.SetLabel("per second of audio");
}

void BM_SynthSiren(benchmark::State& state) { render_second(state, one_second_of(13, false)); }
void BM_SynthBeepsAndGaps(benchmark::State& state) { render_second(state, one_second_of(165, true)); }
void BM_SynthLongTone(benchmark::State& state) {
  ToneSynth r;
  r.add({Cycles{0}, Cycles{kCyclesPerSecond * 2}, 1100});
  render_second(state, r);
}

BENCHMARK(BM_SynthSiren);
BENCHMARK(BM_SynthBeepsAndGaps);
BENCHMARK(BM_SynthLongTone);

}  // namespace
}  // namespace veldo
