#include "console/sound/tone_synth.hpp"

#include <algorithm>
#include <cmath>

namespace veldo {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// Two-sample polynomial correction of a unit step at phase 0: takes the aliasing edge out of
// the naive square wave at almost no cost.
double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Raised cosine over n samples. It is never 0 inside the tone, so a fade keeps the tone's
// first and last samples and its length does not change.
double fade_gain(std::int64_t i, std::int64_t n) {
  return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i + 1) / static_cast<double>(n + 1));
}

}  // namespace

std::int64_t sample_at(Cycles t, int rate) {
  return floor_div(t.count() * rate + kCyclesPerSecond / 2, kCyclesPerSecond);
}

ToneSynth::ToneSynth(int sample_rate) : rate_(sample_rate), fade_(sample_rate * kToneFade.count() / 1'000'000) {
  fade_table_.reserve(static_cast<std::size_t>(fade_));
  for (std::int64_t i = 0; i < fade_; ++i) fade_table_.push_back(fade_gain(i, fade_));
}

double ToneSynth::fade_at(std::int64_t i, std::int64_t n) const {
  return n == fade_ ? fade_table_[static_cast<std::size_t>(i)] : fade_gain(i, n);
}

std::int64_t ToneSynth::fade_length(const Segment& s) const { return std::min(fade_, (s.end - s.begin) / 4); }

std::int64_t ToneSynth::phase_at_end(const Segment& s) const {
  return (s.phase + ((s.end - s.begin) % rate_) * s.frequency) % rate_;
}

void ToneSynth::rechain(std::size_t from) {
  for (std::size_t i = std::max<std::size_t>(from, 1); i < segments_.size(); ++i) {
    if (segments_[i].joins_previous) segments_[i].phase = phase_at_end(segments_[i - 1]);
  }
}

void ToneSynth::add(const ToneSpan& tone, std::int64_t rendered_until) {
  if (!audible(tone.frequency)) return;
  Segment seg;
  seg.begin = sample_at(tone.start, rate_);
  seg.end = sample_at(tone.end, rate_);
  seg.frequency = tone.frequency;
  const Segment* prev = segments_.empty() ? nullptr : &segments_.back();
  if (prev != nullptr) seg.begin = std::max(seg.begin, prev->end);
  // Decided by the timeline alone, whatever has gone out already.
  seg.in_run = prev != nullptr && prev->end == seg.begin;
  bool fresh = false;
  if (seg.begin < rendered_until) {
    seg.begin = rendered_until;
    fresh = true;
  }
  if (seg.end <= seg.begin) return;
  // Carry the phase on only while the previous tone's fade-out is still unwritten.
  if (!fresh && prev != nullptr && prev->end == seg.begin && prev->end - fade_length(*prev) >= rendered_until) {
    seg.joins_previous = true;
    seg.phase = phase_at_end(*prev);
  }
  segments_.push_back(seg);
}

void ToneSynth::restart_at(std::int64_t sample) {
  forget_before(sample);
  if (segments_.empty()) return;
  Segment& front = segments_.front();
  front.begin = std::max(front.begin, sample);
  front.joins_previous = false;
  front.phase = 0;
  rechain(1);
}

void ToneSynth::forget_before(std::int64_t sample) {
  while (!segments_.empty() && segments_.front().end <= sample) segments_.pop_front();
}

std::optional<ToneSynth::Sound> ToneSynth::next_sound(std::int64_t from) const {
  const auto it =
      std::partition_point(segments_.begin(), segments_.end(), [from](const Segment& s) { return s.end <= from; });
  if (it == segments_.end()) return std::nullopt;
  return Sound{it->begin, it->end, it->in_run};
}

std::optional<ToneSynth::Run> ToneSynth::run_from(std::int64_t from, std::int64_t bridge) const {
  auto it =
      std::partition_point(segments_.begin(), segments_.end(), [from](const Segment& s) { return s.end <= from; });
  if (it == segments_.end()) return std::nullopt;
  const std::int64_t begin = it->begin;
  while (std::next(it) != segments_.end() && std::next(it)->begin - it->end < bridge) ++it;
  return Run{begin, it->end, it->end - fade_length(*it), std::next(it) != segments_.end()};
}

template <typename Sample, typename Store>
void ToneSynth::render_into(std::int64_t first, std::span<Sample> out, Store store) const {
  std::fill(out.begin(), out.end(), Sample{});
  const std::int64_t last = first + static_cast<std::int64_t>(out.size());
  const std::int64_t rate = rate_;
  const double inv_rate = 1.0 / rate_;
  Sample high{};
  Sample low{};
  store(high, kAmplitude);
  store(low, -kAmplitude);
  auto it =
      std::partition_point(segments_.begin(), segments_.end(), [first](const Segment& s) { return s.end <= first; });
  for (; it != segments_.end() && it->begin < last; ++it) {
    const Segment& s = *it;
    const bool next_joins = std::next(it) != segments_.end() && std::next(it)->joins_previous;
    const std::int64_t fade = fade_length(s);
    const std::int64_t fade_in = s.joins_previous ? 0 : fade;
    const std::int64_t fade_out = next_joins ? 0 : fade;
    const std::int64_t lo = std::max(first, s.begin);
    const std::int64_t hi = std::min(last, s.end);
    const std::int64_t f = s.frequency;
    const double dt = s.frequency * inv_rate;
    const double half_step = 0.5 * s.frequency;
    std::int64_t p = (s.phase + ((lo - s.begin) % rate) * f) % rate;
    Sample* dst = out.data() + (lo - first);
    // Each sample stands for the middle of its interval, so a run that starts at phase 0
    // has a sound in its very first sample.
    const auto wave_at = [&](std::int64_t phase) {
      double t = (static_cast<double>(phase) + half_step) * inv_rate;
      if (t >= 1.0) t -= 1.0;
      double t_fall = t + 0.5;
      if (t_fall >= 1.0) t_fall -= 1.0;
      return (t < 0.5 ? 1.0 : -1.0) + poly_blep(t, dt) - poly_blep(t_fall, dt);
    };
    const auto advance = [&] {
      p += f;
      if (p >= rate) p -= rate;
    };
    const std::int64_t in_end = std::clamp(s.begin + fade_in, lo, hi);
    const std::int64_t out_begin = std::clamp(s.end - fade_out, in_end, hi);
    for (std::int64_t n = lo; n < in_end; ++n, advance()) {
      store(*dst++, wave_at(p) * (kAmplitude * fade_at(n - s.begin, fade_in)));
    }
    // Between the fades the wave is exactly +1 or -1 except within a sample of its edges,
    // where the correction works: the flat stretches are written whole. Positions are in
    // half units of the phase, so that an odd frequency's half step stays an integer; the
    // margin of 3 keeps the rounding of the formula above far from any stretch's ends.
    const std::int64_t margin = 2 * f + 3;
    const bool flat_stretches = 2 * margin < rate;
    for (std::int64_t n = in_end; n < out_begin;) {
      if (flat_stretches) {
        std::int64_t x = 2 * p + f;  // p is under a rate and f under a quarter of one
        if (x >= 2 * rate) x -= 2 * rate;
        std::int64_t stretch_end = -1;
        if (x >= margin && x <= rate - margin) stretch_end = rate - margin;
        if (x >= rate + margin && x <= 2 * rate - margin) stretch_end = 2 * rate - margin;
        if (stretch_end >= 0) {
          const std::int64_t k = std::min((stretch_end - x) / (2 * f) + 1, out_begin - n);
          dst = std::fill_n(dst, k, x < rate ? high : low);
          n += k;
          p += k * f;  // less than a cycle on: the stretch ends before the next edge
          if (p >= rate) p -= rate;
          continue;
        }
      }
      store(*dst++, wave_at(p) * kAmplitude);
      ++n;
      advance();
    }
    for (std::int64_t n = out_begin; n < hi; ++n, advance()) {
      store(*dst++, wave_at(p) * (kAmplitude * fade_at(s.end - 1 - n, fade_out)));
    }
  }
}

void ToneSynth::render(std::int64_t first, std::span<float> out) const {
  render_into(first, out, [](float& dst, double v) { dst = static_cast<float>(v); });
}

void ToneSynth::render(std::int64_t first, std::span<std::int16_t> out) const {
  render_into(first, out, [](std::int16_t& dst, double v) {
    // std::round, half away from zero, without its library call: the truncation is exact
    // and so is the fraction it leaves.
    const double scaled = std::clamp(v * 32767.0, -32768.0, 32767.0);
    const auto whole = static_cast<int>(scaled);
    const double fraction = scaled - whole;
    dst = static_cast<std::int16_t>(whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0));
  });
}

}  // namespace veldo
