#pragma once
// The synthesizer: the tone timeline in, samples out. Rendering is a pure function of the
// tones it holds, so the device thread may render in whatever pieces its device asks for,
// and the tests can check exact sample boundaries without a device.
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "console/cycles.hpp"
#include "console/host.hpp"
#include "console/tone_sound.hpp"

namespace veldo {

inline constexpr int kSampleRate = 48'000;

// The sample nearest to model time `t`. Exact integer arithmetic on the cumulative cycle
// count, so every tone edge is within half a sample and no error builds up over a run.
std::int64_t sample_at(Cycles t, int rate = kSampleRate);

class ToneSynth {
 public:
  static constexpr double kAmplitude = kToneLevel;
  static constexpr std::int64_t kNothingRendered = std::numeric_limits<std::int64_t>::min();

  explicit ToneSynth(int sample_rate = kSampleRate);

  int sample_rate() const { return rate_; }
  // Samples of the fade where sound meets silence (about 1 ms; at most a quarter of a tone).
  std::int64_t fade_samples() const { return fade_; }

  // Appends a tone; tones come in timeline order, and an overlap is cut from the later one.
  // Samples before `rendered_until` have gone out already: a tone reaching back before it
  // is cut there, and a tone may carry on the phase of the one before only when that one's
  // fade-out has not gone out yet; otherwise it starts a new run of sound.
  void add(const ToneSpan& tone, std::int64_t rendered_until = kNothingRendered);

  // The output jumps to `sample` (a device restart): whatever sounds there starts afresh,
  // at phase 0 with a fade-in. Everything before it is forgotten.
  void restart_at(std::int64_t sample);

  // Drops the tones that end at or before `sample`; what is rendered from there on is
  // unchanged.
  void forget_before(std::int64_t sample);

  struct Sound {
    std::int64_t begin = 0;  // samples, [begin, end)
    std::int64_t end = 0;
    // Back to back with the audible tone before it on the timeline: inside a run of sound
    // (a siren), not at its start.
    bool in_run = false;
  };
  // The first audible tone that ends after `from`.
  std::optional<Sound> next_sound(std::int64_t from) const;
  struct Run {
    std::int64_t begin = 0;     // its first tone's first sample
    std::int64_t end = 0;       // after its last sample
    std::int64_t fade_out = 0;  // where the fade-out of its last tone begins
    bool more_after = false;    // another audible tone follows, after a longer silence
  };
  // The run of sound that sounds at `from` or next after it: audible tones each beginning
  // less than `bridge` samples after the one before ends.
  std::optional<Run> run_from(std::int64_t from, std::int64_t bridge) const;

  // Renders samples [first, first + out.size()). Float samples are in units of full scale.
  void render(std::int64_t first, std::span<float> out) const;
  void render(std::int64_t first, std::span<std::int16_t> out) const;

 private:
  // One audible tone in samples. `phase` is where the wave stands at `begin`, in units of
  // 1/rate of a cycle, so that the phase carried across tones stays exact.
  struct Segment {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    int frequency = 0;
    std::int64_t phase = 0;
    bool joins_previous = false;
    bool in_run = false;
  };

  std::int64_t fade_length(const Segment& s) const;
  // The gain of sample `i` of a fade `n` long; the full-length fade comes from a table.
  double fade_at(std::int64_t i, std::int64_t n) const;
  std::int64_t phase_at_end(const Segment& s) const;
  void rechain(std::size_t from);
  template <typename Sample, typename Store>
  void render_into(std::int64_t first, std::span<Sample> out, Store store) const;

  int rate_;
  std::int64_t fade_;
  std::vector<double> fade_table_;
  std::deque<Segment> segments_;
};

}  // namespace veldo
