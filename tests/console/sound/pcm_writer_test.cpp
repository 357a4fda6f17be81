// The device writer on a virtual clock against a fake device: pacing, latency, the stream
// stopping when idle, and every fault ending in silence with the timeline's timings kept.
#include "console/sound/pcm_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/fake_pcm.hpp"
#include "support/harness.hpp"
#include "support/wave_analysis.hpp"

namespace veldo {
namespace {

using namespace std::chrono_literals;
using test::FakePcm;
using Clock = std::chrono::steady_clock;

// Runs a PcmWriter against a FakePcm on virtual time: each call jumps straight to the wake
// time the writer asked for, or to the next tone the program hands over.
class Rig {
 public:
  struct Shape {
    const char* name;
    unsigned long buffer;
    unsigned long period;
    bool never_blocks;
  };

  explicit Rig(Shape shape, bool with_device = true) {
    pcm_->buffer_frames = shape.buffer;
    pcm_->period_frames = shape.period;
    pcm_->never_blocks = shape.never_blocks;
    writer_ = with_device
                  ? std::make_unique<PcmWriter>(ModelClock{epoch_}, pcm_, "fake")
                  : std::make_unique<PcmWriter>(ModelClock{epoch_}, nullptr, "fake", "libasound.so.2 not found");
  }

  Clock::time_point epoch() const { return epoch_; }
  Clock::time_point at(std::chrono::nanoseconds since_start) const { return epoch_ + since_start; }
  FakePcm& pcm() { return *pcm_; }
  PcmWriter& writer() { return *writer_; }
  // What the program would print if it ended now.
  std::string status_line() const { return writer_->status_line(now_); }
  const std::vector<ToneSpan>& timeline() const { return timeline_; }

  // The program hands `tone` over at model time `handed` (by default well before it starts).
  void queue(const ToneSpan& tone, std::optional<Cycles> handed = std::nullopt) {
    const Cycles when = handed.value_or(Cycles{0});
    arrivals_.push_back({ModelClock{epoch_}.at(when), tone});
    std::stable_sort(arrivals_.begin() + static_cast<long>(delivered_), arrivals_.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    timeline_.push_back(tone);
  }
  void queue_all(const std::vector<ToneSpan>& tones) {
    for (const ToneSpan& t : tones) queue(t);
  }

  // The device's slow calls move the virtual clock on, and the writer reads it again.
  void let_calls_take_time() {
    pcm_->let_calls_take_time(&now_);
    writer_->set_time_source([this] { return now_; });
  }

  // The scheduler wakes the writer this much later than it asked, once.
  void delay_next_wake(std::chrono::nanoseconds by) { wake_delay_ = by; }

  // As the sound output runs it: a tone handed over wakes the writer only when it would
  // otherwise sleep past the moment the tone must be written, or sleeps with no end in
  // sight; else the writer takes it when it wakes by itself.
  void run_until(Clock::time_point end) {
    for (bool by_hand_over = false; next_run(&by_hand_over) < end;) {
      now_ = next_run(&by_hand_over);
      started_ = true;
      wake_delay_ = {};
      std::vector<ToneSpan> batch;
      while (delivered_ < arrivals_.size() && arrivals_[delivered_].at <= now_) {
        batch.push_back(arrivals_[delivered_++].tone);
      }
      const std::int64_t failures = writer_->stats().failures;
      last_wake_ = writer_->service(now_, batch);
      wakes_.push_back(now_);
      if (!by_hand_over) own_wakes_.push_back(now_);
      if (writer_->stats().failures != failures) give_ups_.push_back(now_);
      ASSERT_TRUE(!last_wake_ || *last_wake_ > now_) << "the writer asked to run again at once";
    }
    now_ = end;
    // The device plays on by itself while the writer sleeps; the fake plays when called.
    pcm_->state(nullptr);
  }

  // Times the writer ran, and how many of them fall in [from, to).
  const std::vector<Clock::time_point>& wakes() const { return wakes_; }
  std::size_t wakes_between(Clock::time_point from, Clock::time_point to) const {
    return count_between(wakes_, from, to);
  }
  // Only the times the writer asked for, not those at which the program handed a tone over.
  std::size_t own_wakes_between(Clock::time_point from, Clock::time_point to) const {
    return count_between(own_wakes_, from, to);
  }
  std::size_t writes_between(Clock::time_point from, Clock::time_point to) const {
    return count_between(pcm_->write_times, from, to);
  }
  const std::vector<Clock::time_point>& give_ups() const { return give_ups_; }
  std::optional<Clock::time_point> last_wake() const { return last_wake_; }

  // What was heard, laid out by model sample: a frame heard at wall time t carries model
  // time t - latency. Frames never played (dropped, or left in a dead device) are absent.
  // Two frames heard at the same moment would count as a fault of the writer.
  std::vector<std::int16_t> heard_by_model(std::int64_t count, int* collisions) const {
    std::vector<std::int16_t> out(static_cast<std::size_t>(count), 0);
    std::vector<bool> taken(out.size(), false);
    *collisions = 0;
    for (std::size_t w = 0; w < pcm_->frames.size(); ++w) {
      if (pcm_->heard[w] == FakePcm::kNever) continue;
      const double ns = double((pcm_->heard[w] - epoch_).count());
      const auto m = static_cast<std::int64_t>(std::llround(ns * kSampleRate / 1e9)) - writer_->latency_samples();
      if (m < 0 || m >= count) continue;
      const auto i = static_cast<std::size_t>(m);
      if (taken[i] && (out[i] != 0 || pcm_->frames[w] != 0)) ++*collisions;
      taken[i] = true;
      out[i] = pcm_->frames[w];
    }
    return out;
  }

 private:
  struct Arrival {
    Clock::time_point at;
    ToneSpan tone;
  };

  // When the writer runs next, and whether for a tone handed over.
  Clock::time_point next_run(bool* by_hand_over) const {
    *by_hand_over = false;
    if (!started_) return epoch_;
    Clock::time_point next = last_wake_ ? *last_wake_ + wake_delay_ : Clock::time_point::max();
    // Without a device, nothing can be done for a tone before the next attempt to open one.
    if (last_wake_ && !writer_->health().device_open) return next;
    for (std::size_t i = delivered_; i < arrivals_.size() && arrivals_[i].at < next; ++i) {
      if (!last_wake_ || PcmWriter::hand_over_by(ModelClock{epoch_}, arrivals_[i].tone) < *last_wake_) {
        *by_hand_over = true;
        return std::max(arrivals_[i].at, now_);
      }
    }
    return next;
  }

  static std::size_t count_between(const std::vector<Clock::time_point>& times, Clock::time_point from,
                                   Clock::time_point to) {
    return static_cast<std::size_t>(
        std::count_if(times.begin(), times.end(), [&](Clock::time_point t) { return t >= from && t < to; }));
  }

  Clock::time_point epoch_ = Clock::time_point{} + 1h;
  Clock::time_point now_ = epoch_;
  bool started_ = false;
  std::shared_ptr<FakePcm> pcm_ = std::make_shared<FakePcm>(&now_);
  std::unique_ptr<PcmWriter> writer_;
  std::vector<Arrival> arrivals_;
  std::size_t delivered_ = 0;
  std::vector<ToneSpan> timeline_;
  std::vector<Clock::time_point> wakes_;
  std::vector<Clock::time_point> own_wakes_;
  std::vector<Clock::time_point> give_ups_;
  std::optional<Clock::time_point> last_wake_;
  std::chrono::nanoseconds wake_delay_{};
};

Cycles seconds(double s) { return Cycles{std::llround(s * kCyclesPerSecond)}; }

ToneSynth synth_of(const std::vector<ToneSpan>& tones) {
  ToneSynth r;
  for (const ToneSpan& t : tones) r.add(t);
  return r;
}

// True when the heard samples over the model samples [from, to) equal the rendered timeline
// there, moved by at most one sample (the rounding of a device start).
bool heard_as_rendered(const std::vector<std::int16_t>& heard, const ToneSynth& pure, std::int64_t from,
                       std::int64_t to) {
  for (const std::int64_t shift : {0, -1, 1}) {
    std::vector<std::int16_t> expected(static_cast<std::size_t>(to - from));
    pure.render(from + shift, std::span<std::int16_t>(expected));
    if (std::equal(expected.begin(), expected.end(), heard.begin() + from)) return true;
  }
  return false;
}

// Every heard sound lies inside an audible tone of the timeline, at its model time plus the
// latency: nothing is heard late, early or during a gap.
std::int64_t sounds_off_the_timeline(const std::vector<std::int16_t>& heard, const std::vector<ToneSpan>& timeline) {
  std::int64_t stray = 0;
  for (std::size_t m = 0; m < heard.size(); ++m) {
    if (heard[m] == 0) continue;
    const auto s = static_cast<std::int64_t>(m);
    const bool inside = std::any_of(timeline.begin(), timeline.end(), [&](const ToneSpan& t) {
      return audible(t.frequency) && s >= sample_at(t.start) - 1 && s < sample_at(t.end) + 1;
    });
    if (!inside) ++stray;
  }
  return stray;
}

// The runs of sound of a timeline, in samples: audible tones back to back make one run.
std::vector<ToneSynth::Sound> runs_of(const std::vector<ToneSpan>& timeline) {
  std::vector<ToneSynth::Sound> runs;
  for (const ToneSpan& t : timeline) {
    if (!audible(t.frequency)) continue;
    const std::int64_t b = sample_at(t.start);
    const std::int64_t e = sample_at(t.end);
    if (!runs.empty() && runs.back().end == b) {
      runs.back().end = e;
    } else {
      runs.push_back({b, e});
    }
  }
  return runs;
}

// From model sample `from` on, every run is heard as rendered, each with its own device
// start's rounding; a run that was sounding at `from` carries on to its end on time.
void expect_heard_on_time_from(const std::vector<std::int16_t>& heard, const ToneSynth& pure,
                               const std::vector<ToneSpan>& timeline, std::int64_t from) {
  const std::span<const std::int16_t> h(heard);
  for (const ToneSynth::Sound& run : runs_of(timeline)) {
    if (run.end + 200 > std::int64_t(heard.size()) || run.end <= from) continue;
    if (run.begin - 200 >= from) {
      EXPECT_TRUE(heard_as_rendered(heard, pure, run.begin - 200, run.end + 200))
          << "the run at " << double(run.begin) / kSampleRate << " s";
      continue;
    }
    const auto extent = test::sound_extent(h, std::size_t(from), std::size_t(run.end + 200));
    ASSERT_TRUE(extent.has_value()) << "the run at " << double(run.begin) / kSampleRate << " s is not heard";
    EXPECT_NEAR(double(extent->last), double(run.end - 1), 1.0)
        << "the run at " << double(run.begin) / kSampleRate << " s ends off time";
  }
}

// What devices give for the buffer the writer asks: a card or ALSA's null device take the
// request (half a second), a mixing server gives less, a small card only 20 ms.
constexpr Rig::Shape kSmallCard{"SmallCard", 960, 240, false};
constexpr Rig::Shape kMixingServer{"MixingServer", 4096, 1024, false};
constexpr Rig::Shape kCard{"Card", 24000, 6000, false};
constexpr Rig::Shape kNullDevice{"NullDevice", 24000, 6000, true};

std::chrono::nanoseconds period_time(const Rig::Shape& shape) {
  return std::chrono::nanoseconds{std::int64_t(shape.period) * 1'000'000'000 / kSampleRate};
}

class Pacing : public ::testing::TestWithParam<Rig::Shape> {};

TEST_P(Pacing, PlaysTheTimelineOnTimeAndSleepsWhenIdle) {
  const Rig::Shape shape = GetParam();
  Rig rig(shape);
  // Beep, gap, beep (one run of the stream); the countdown's siren; a buzz.
  std::vector<ToneSpan> first =
      test::back_to_back(seconds(0.1), std::vector<test::TonePlan>{{1100, 165}, {32000, 99}, {3000, 33}});
  const std::vector<ToneSpan> siren = test::back_to_back(seconds(1.0), test::siren_plan(800, 900, 2000, 3000));
  const ToneSpan buzz{seconds(2.5), seconds(2.5) + tone_steps(165), 70};
  rig.queue_all(first);
  rig.queue_all(siren);
  rig.queue(buzz);
  rig.run_until(rig.at(4s));

  const ToneSynth pure = synth_of(rig.timeline());
  int collisions = 0;
  const std::vector<std::int16_t> heard = rig.heard_by_model(4 * kSampleRate, &collisions);
  const auto check = [&](Cycles from, Cycles to) {
    const std::int64_t b = sample_at(from) - 200;
    const std::int64_t e = sample_at(to) + 200;
    if (!shape.never_blocks) return heard_as_rendered(heard, pure, b, e);
    // A null device plays nothing: the stream it took must hold the run unchanged.
    std::vector<std::int16_t> run(static_cast<std::size_t>(e - b));
    pure.render(b, std::span<std::int16_t>(run));
    const auto& taken = rig.pcm().frames;
    return std::search(taken.begin(), taken.end(), run.begin(), run.end()) != taken.end();
  };
  if (!shape.never_blocks) {
    EXPECT_EQ(collisions, 0);
  }
  EXPECT_TRUE(check(first.front().start, first.back().end));
  EXPECT_TRUE(check(siren.front().start, siren.back().end));
  EXPECT_TRUE(check(buzz.start, buzz.end));
  EXPECT_EQ(rig.writer().stats().recoveries, 0);
  EXPECT_EQ(rig.writer().stats().failures, 0);
  EXPECT_EQ(rig.status_line(), "");

  // Never ahead of the clock by more than the buffer: over any 100 ms, at most 100 ms of
  // frames and a buffer's worth, also on a device that takes every frame at once.
  const FakePcm& pcm = rig.pcm();
  const auto window_limit = std::int64_t(kSampleRate / 10 + shape.buffer + 2);
  for (std::size_t k = 0, j = 0; k < pcm.write_times.size(); ++k) {
    while (pcm.write_times[j] <= pcm.write_times[k] - 100ms) ++j;
    const std::int64_t before = j == 0 ? 0 : pcm.frames_after_write[j - 1];
    ASSERT_LE(pcm.frames_after_write[k] - before, window_limit) << "write " << k;
  }
  // One wake-up each time the frames written ahead run low while sound plays (three runs,
  // about 2 s with their lead-in and tail) and a few for each run's start and end; none in
  // the pauses, and none once everything has sounded.
  const double sounding = 2.2;
  const double refill = double(shape.buffer - rig.writer().low_water_frames()) / kSampleRate;
  EXPECT_LE(double(rig.wakes().size()), 1.1 * sounding / refill + 3 * 4 + 4);
  EXPECT_EQ(rig.wakes_between(rig.at(750ms), rig.at(950ms)), 0u);
  EXPECT_EQ(rig.wakes_between(rig.at(3s), rig.at(4s)), 0u);
  EXPECT_FALSE(rig.last_wake().has_value());
  // Idle, the device is kept open; the last run, left to end by itself, ran dry (a device
  // that takes every frame at once still counts as running).
  EXPECT_TRUE(pcm.is_open());
  EXPECT_EQ(pcm.current_state(), shape.never_blocks ? PcmState::running : PcmState::xrun);
}

INSTANTIATE_TEST_SUITE_P(Devices, Pacing,
                         ::testing::Values(kSmallCard, kMixingServer, kCard, kNullDevice,
                                           Rig::Shape{"SmallNullDevice", 960, 240, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WriteAhead, ABeepAtEachCountCostsTwoWakeUps) {
  // A beep a second, each handed over as it starts (a timer firing's count), on a device
  // that keeps the clock's time: the beep's start, and its fade-out with silence to the
  // full as the stream runs low. The run ends by itself; the next beep's hand-over drops
  // it, whether the stream still plays silence or has run dry. The device's first run is
  // dropped in a third wake-up once heard out, as the stream shows then that it keeps the
  // clock's time; and so is every run of a device that cannot turn played frames to
  // silence, which is never left to run dry.
  for (const Rig::Shape shape : {kCard, kNullDevice}) {
    for (const auto& [every, refuses_silence] : {std::pair{0.6, false}, {1.0, false}, {1.0, true}}) {
      SCOPED_TRACE(std::string(shape.name) + " every " + std::to_string(every) + " s" +
                   (refuses_silence ? ", no silence" : ""));
      Rig rig(shape);
      rig.pcm().refuses_silence = refuses_silence;
      std::vector<ToneSpan> beeps;
      for (int i = 0; i < 5; ++i) {
        const Cycles at = seconds(0.5 + every * i);
        beeps.push_back({at, at + tone_steps(165), 1100 + 100 * i});
        rig.queue(beeps.back(), at);
      }
      rig.run_until(rig.at(std::chrono::milliseconds{static_cast<int>(1000 * (0.5 + every * 5))}));
      EXPECT_EQ(rig.wakes_between(rig.at(400ms), rig.at(10s)),
                refuses_silence ? 3 * beeps.size() : 2 * beeps.size() + 1);
      EXPECT_EQ(rig.writer().stats().recoveries, 0);
      EXPECT_EQ(rig.writer().latencies().count(), std::int64_t(beeps.size()));
      EXPECT_EQ(rig.writer().latencies().cut(), 0);
      EXPECT_GE(rig.writer().latencies().min(), PcmWriter::kLatency - 50us);
      EXPECT_LE(rig.writer().latencies().max(), PcmWriter::kLatency + 50us);
      if (!shape.never_blocks) {
        int collisions = 0;
        const std::vector<std::int16_t> heard = rig.heard_by_model(6 * kSampleRate, &collisions);
        EXPECT_EQ(collisions, 0);
        EXPECT_EQ(sounds_off_the_timeline(heard, beeps), 0);
        for (const ToneSpan& b : beeps) {
          EXPECT_TRUE(heard_as_rendered(heard, synth_of({b}), sample_at(b.start) - 200, sample_at(b.end) + 200))
              << "the beep at " << to_nanoseconds(b.start).count() / 1000000 << " ms";
        }
      }
    }
  }
}

TEST(LateTone, ToneHandedOverJustAfterItsStartIsHeardWholeAndOnTime) {
  Rig rig(kCard);
  const ToneSpan beep{seconds(0.5), seconds(0.5) + tone_steps(165), 1100};
  rig.queue(beep, beep.start + Cycles{6});  // five microseconds late
  rig.run_until(rig.at(1500ms));
  int collisions = 0;
  const std::vector<std::int16_t> heard = rig.heard_by_model(2 * kSampleRate, &collisions);
  EXPECT_TRUE(heard_as_rendered(heard, synth_of({beep}), sample_at(beep.start) - 200, sample_at(beep.end) + 200));
}

TEST(LateTone, ToneThatFollowsASoundingOneIsHeardWholeAndAtMostALeadLate) {
  // A tone played as the previous one ends, while the stream runs. On a device with small
  // periods the stream is still behind it, so it joins on; with large periods the stream
  // has passed its start and it is played whole, a little late.
  for (const Rig::Shape shape : {kSmallCard, kMixingServer, kCard}) {
    SCOPED_TRACE(shape.name);
    Rig rig(shape);
    const ToneSpan first{seconds(0.5), seconds(0.5) + tone_steps(165), 1100};
    const ToneSpan next{first.end, first.end + tone_steps(165), 70};
    rig.queue(first);
    rig.queue(next, next.start + Cycles{6});
    rig.run_until(rig.at(1500ms));
    int collisions = 0;
    const std::vector<std::int16_t> heard = rig.heard_by_model(2 * kSampleRate, &collisions);
    EXPECT_EQ(collisions, 0);
    const std::int64_t b = sample_at(next.start);
    const std::int64_t e = sample_at(next.end);
    const std::span<const std::int16_t> h(heard);
    const auto extent = test::sound_extent(h, static_cast<std::size_t>(b), static_cast<std::size_t>(e + 4000));
    ASSERT_TRUE(extent.has_value());
    const auto late = std::int64_t(extent->first) - b;
    EXPECT_GE(late, 0);
    EXPECT_LE(late, std::int64_t(3 * shape.period));
    EXPECT_NEAR(double(extent->last - extent->first + 1), double(e - b), 2.0);
    if (late == 0) {
      EXPECT_TRUE(heard_as_rendered(heard, synth_of({first, next}), sample_at(first.start), e + 100));
    }
  }
}

TEST(LateTone, ToneInTheFirstMomentsOfTheRunIsHeardOnTime) {
  // Keys typed ahead can start a workout right at the program's start: the stream then
  // begins within a latency of model time 0 and carries model samples below zero.
  for (const double at : {0.0, 0.01, 0.03, 0.05}) {
    SCOPED_TRACE(at);
    Rig rig(kCard);
    const ToneSpan beep{seconds(at), seconds(at) + tone_steps(165), 2200};
    rig.queue(beep);
    rig.run_until(rig.at(1s));
    int collisions = 0;
    const std::vector<std::int16_t> heard = rig.heard_by_model(kSampleRate, &collisions);
    EXPECT_EQ(collisions, 0);
    EXPECT_TRUE(heard_as_rendered(heard, synth_of({beep}), 0, sample_at(beep.end) + 200));
  }
}

TEST(ToneLatency, EachToneLeavesAtItsModelStartPlusTheLatency) {
  // What the writer reports for the benchmarks: a tone's first sample leaves the device
  // after its fill, so a beep after silence and every tone of a siren are timed at the
  // configured latency. The fake reports its fill exactly, so the figure is exact to a few
  // samples, far inside a period; leaving out the fill would be off by about two periods.
  for (const Rig::Shape shape : {kSmallCard, kMixingServer, kCard}) {
    SCOPED_TRACE(shape.name);
    Rig rig(shape);
    rig.queue_all(test::back_to_back(seconds(0.2), std::vector<test::TonePlan>{{2200, 165}, {32200, 99}, {2200, 165}}));
    const std::vector<ToneSpan> siren = test::back_to_back(seconds(1.5), test::siren_plan(800, 900, 2000, 3000));
    rig.queue_all(siren);
    rig.run_until(rig.at(4s));

    const ToneLatencies& l = rig.writer().latencies();
    EXPECT_EQ(l.count(), 2 + std::int64_t(siren.size()));
    EXPECT_EQ(l.cut(), 0);
    const auto near = 100us;
    EXPECT_GE(l.min(), PcmWriter::kLatency - near);
    EXPECT_LE(l.max(), PcmWriter::kLatency + near);
  }
}

TEST(SlowDevice, DeviceSlowerThanTheClockHoldsTheStreamBackByItsFill) {
  // Two percent slow, far more than any real card, over a long tone: the clock says the
  // device has room that it does not have, so the writer goes by the device's own fill. It
  // never writes into a full device and wakes no more often for it.
  for (const Rig::Shape shape : {kMixingServer, kCard}) {
    SCOPED_TRACE(shape.name);
    Rig rig(shape);
    rig.pcm().play_rate = kSampleRate * 98 / 100;
    rig.queue({seconds(0.1), seconds(3.1), 1000});
    rig.run_until(rig.at(3500ms));
    const FakePcm& pcm = rig.pcm();
    EXPECT_LE(pcm.max_fill, std::int64_t(shape.buffer));
    std::int64_t refused = 0;
    for (std::size_t k = 0; k < pcm.frames_after_write.size(); ++k) {
      if (pcm.frames_after_write[k] == (k == 0 ? 0 : pcm.frames_after_write[k - 1])) ++refused;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(rig.writer().stats().recoveries, 0);
    EXPECT_EQ(rig.writer().stats().failures, 0);
    const double refill = double(shape.buffer - rig.writer().low_water_frames()) / kSampleRate;
    EXPECT_LE(double(rig.wakes().size()), 1.2 * 3.1 / refill + 8);
  }
}

// The countdown's siren as the program hands it over in background mode: the first 39
// tones at once (one sounding, 38 waiting), then each further one as a place frees, when
// the tone 38 places ahead of it starts.
std::vector<std::pair<Cycles, ToneSpan>> siren_as_queued(Cycles start) {
  const std::vector<ToneSpan> tones = test::back_to_back(start, test::siren_plan(800, 900, 2000, 3000));
  std::vector<std::pair<Cycles, ToneSpan>> out;
  for (std::size_t k = 0; k < tones.size(); ++k) {
    out.push_back({k < 39 ? start : tones[k - 38].start, tones[k]});
  }
  return out;
}

TEST(WriteAhead, SirenIsWrittenInAFewWritesAndHeardAsRendered) {
  // 63 tones of 7 to 27 ms, 1.17 s in all: written as far ahead as they are known, not a
  // period at a time (the 20 ms card needs a write every 10 ms, as before).
  struct Case {
    Rig::Shape shape;
    std::size_t max_writes;
  };
  for (const Case c : {Case{kCard, 8}, Case{kNullDevice, 8}, Case{kMixingServer, 30}}) {
    SCOPED_TRACE(c.shape.name);
    Rig rig(c.shape);
    const std::vector<std::pair<Cycles, ToneSpan>> siren = siren_as_queued(seconds(1.0));
    for (const auto& [handed, tone] : siren) rig.queue(tone, handed);
    rig.run_until(rig.at(3s));
    EXPECT_LE(rig.pcm().writes, c.max_writes);
    EXPECT_LE(rig.wakes().size(), c.max_writes + 3);
    const ToneSynth pure = synth_of(rig.timeline());
    const std::int64_t b = sample_at(siren.front().second.start) - 200;
    const std::int64_t e = sample_at(siren.back().second.end) + 200;
    if (c.shape.never_blocks) {
      std::vector<std::int16_t> run(static_cast<std::size_t>(e - b));
      pure.render(b, std::span<std::int16_t>(run));
      const auto& taken = rig.pcm().frames;
      EXPECT_NE(std::search(taken.begin(), taken.end(), run.begin(), run.end()), taken.end());
    } else {
      int collisions = 0;
      const std::vector<std::int16_t> heard = rig.heard_by_model(3 * kSampleRate, &collisions);
      EXPECT_EQ(collisions, 0);
      EXPECT_TRUE(heard_as_rendered(heard, pure, b, e));
    }
    EXPECT_EQ(rig.writer().latencies().count(), std::int64_t(siren.size()));
    EXPECT_GE(rig.writer().latencies().min(), PcmWriter::kLatency - 50us);
    EXPECT_LE(rig.writer().latencies().max(), PcmWriter::kLatency + 50us);
  }
}

TEST(WriteAhead, ToneArrivingDuringTheSilenceAfterTheLastOneIsHeardAtItsTimePlusTheLatency) {
  // A beep, then a second one played as the program plays a tone in foreground mode: it
  // starts when it is handed over, some time after the first has ended, while the silence
  // after the first is being written or once the stream has stopped. `late` hands it over
  // after its own start, as a program thread held up for a moment would. After a warm-up
  // beep that the device has been heard to play out, the first beep's run is left to end by
  // itself, and the second starts a fresh one once the first has been heard out.
  struct Case {
    std::chrono::milliseconds gap;
    std::chrono::microseconds late;
  };
  const Case cases[] = {{0ms, 5us},   {2ms, 5us},  {9ms, 5us},  {15ms, 5us}, {21ms, 5us},
                        {29ms, 5us},  {35ms, 5us}, {45ms, 5us}, {80ms, 5us}, {400ms, 5us},
                        {800ms, 5us}, {0ms, 8ms},  {15ms, 8ms}, {29ms, 8ms}, {45ms, 8ms}};
  for (const Rig::Shape shape : {kCard, kSmallCard, kMixingServer}) {
    for (const auto& [c, warmed] : [&] {
           std::vector<std::pair<Case, bool>> all;
           for (const bool w : {false, true})
             for (const Case c : cases) all.push_back({c, w});
           return all;
         }()) {
      SCOPED_TRACE(std::string(shape.name) + " gap " + std::to_string(c.gap.count()) + " ms, handed " +
                   std::to_string(c.late.count()) + " us late" + (warmed ? ", warmed up" : ""));
      Rig rig(shape);
      if (warmed) rig.queue({seconds(0.05), seconds(0.05) + tone_steps(165), 2200}, seconds(0.05));
      const ToneSpan first{seconds(0.5), seconds(0.5) + tone_steps(165), 1100};
      const Cycles start = first.end + from_nanoseconds(c.gap);
      const ToneSpan second{start, start + tone_steps(165), 3000};
      rig.queue(first, first.start);
      rig.queue(second, second.start + from_nanoseconds(c.late));
      rig.run_until(rig.at(2s));
      int collisions = 0;
      const std::vector<std::int16_t> heard = rig.heard_by_model(2 * kSampleRate, &collisions);
      EXPECT_EQ(collisions, 0);
      EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
      EXPECT_TRUE(heard_as_rendered(heard, synth_of(rig.timeline()), sample_at(second.start) - 100,
                                    sample_at(second.end) + 100));
      EXPECT_EQ(rig.writer().latencies().count(), warmed ? 3 : 2);
      EXPECT_GE(rig.writer().latencies().min(), PcmWriter::kLatency - 50us);
      EXPECT_LE(rig.writer().latencies().max(), PcmWriter::kLatency + 50us);
      EXPECT_EQ(rig.writer().stats().recoveries, 0);
    }
  }
}

TEST(WriteAhead, NothingIsPlayedOnceTheTimelineFallsSilent) {
  // Long sound written far ahead, then silence: the device plays the timeline and nothing
  // after it. The stream ends soon after the last audible frame has been heard (the
  // device's first run), and what the device still held then (silence) is thrown away.
  for (const Rig::Shape shape : {kCard, kMixingServer, kSmallCard}) {
    SCOPED_TRACE(shape.name);
    Rig rig(shape);
    rig.queue({seconds(0.2), seconds(2.2), 440});
    rig.queue_all(test::back_to_back(seconds(2.2), std::vector<test::TonePlan>{{32000, 99}, {3200, 99}, {32000, 99}}));
    const Cycles end = rig.timeline().back().end;
    rig.run_until(rig.at(4s));
    int collisions = 0;
    const std::vector<std::int16_t> heard = rig.heard_by_model(4 * kSampleRate, &collisions);
    EXPECT_EQ(collisions, 0);
    EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
    EXPECT_TRUE(heard_as_rendered(heard, synth_of(rig.timeline()), 0, sample_at(end) + 200));
    // The last beep is heard to its end, and then the device plays nothing at all: the
    // stream stops within a few milliseconds, the known gap after the beep unplayed.
    const FakePcm& pcm = rig.pcm();
    const auto last_sound =
        rig.at(std::chrono::nanoseconds{to_nanoseconds(end - tone_steps(99))}) + PcmWriter::kLatency;
    const auto played_after = std::count_if(pcm.heard.begin(), pcm.heard.end(), [&](Clock::time_point t) {
      return t != FakePcm::kNever && t > last_sound + 5ms;
    });
    EXPECT_EQ(played_after, 0);
    EXPECT_EQ(pcm.current_state(), PcmState::setup);
    EXPECT_FALSE(rig.last_wake().has_value());
  }
}

TEST(LateTone, WokenLateForAToneAfterSilenceTheToneStillSoundsWhole) {
  struct Case {
    std::chrono::milliseconds late;
    bool on_time;
  };
  // The stream starts a latency before the tone is due, so a wake-up up to about twice
  // that late still has the tone on time; later, it is played whole, a little late.
  for (const Case c : {Case{45ms, true}, Case{70ms, false}}) {
    SCOPED_TRACE(c.late.count());
    Rig rig(kCard);
    const ToneSpan beep{seconds(0.5), seconds(0.5) + tone_steps(165), 1100};
    rig.queue(beep);
    rig.run_until(rig.at(100ms));
    rig.delay_next_wake(c.late);
    rig.run_until(rig.at(1500ms));
    int collisions = 0;
    const std::vector<std::int16_t> heard = rig.heard_by_model(2 * kSampleRate, &collisions);
    const std::int64_t b = sample_at(beep.start);
    const std::int64_t e = sample_at(beep.end);
    if (c.on_time) {
      EXPECT_TRUE(heard_as_rendered(heard, synth_of({beep}), b - 200, e + 200));
      continue;
    }
    const std::span<const std::int16_t> h(heard);
    const auto extent = test::sound_extent(h, 0, heard.size());
    ASSERT_TRUE(extent.has_value());
    EXPECT_GT(std::int64_t(extent->first), b + 1);
    EXPECT_LE(std::int64_t(extent->first), b + 3 * 240);
    EXPECT_EQ(std::int64_t(extent->last - extent->first + 1), e - b);
  }
}

struct FaultCase {
  const char* name;
  FakePcm::Fault fault;
  bool gives_up;
  std::chrono::milliseconds noticed_within;
};

// Tones with the model time at which the program handed each one over, and a moment at
// which the device fails.
struct Timeline {
  std::vector<std::pair<Cycles, ToneSpan>> tones;
  Cycles fault_at;
  Cycles end;  // after the last tone
};

// A beep every half second for twelve seconds, each handed over well before it: the stream
// never goes idle.
Timeline half_second_beeps() {
  Timeline t;
  for (int k = 0; k < 24; ++k) {
    const Cycles start = seconds(0.25 + 0.5 * k);
    t.tones.push_back({Cycles{0}, {start, start + tone_steps(165), k % 2 == 0 ? 1100 : 3000}});
  }
  t.fault_at = seconds(1.3);
  t.end = seconds(12.5);
  return t;
}

// The program's own tones for two sets of one repetition with a rest of 10, simulated:
// set-number beeps, the countdown's sirens, the power beep, the buzz and the set-end siren,
// twice, each tone handed over when the program queued it, most of a siren only as room
// frees in the tone queue. The device fails in the middle of the first siren.
Timeline two_short_sets() {
  test::WorkoutRun run({2, 1, 1, 1, 10});
  run.run();
  // The workout begins a second into the run, as it would after the setup screens.
  const Cycles begin = seconds(1.0);
  Timeline t;
  std::vector<ToneSpan> tones = run.host.tones();
  for (std::size_t i = 0; i < tones.size(); ++i) {
    tones[i].start += begin;
    tones[i].end += begin;
    t.tones.push_back({run.host.tones_handed()[i] + begin, tones[i]});
  }
  const auto siren = std::find_if(tones.begin(), tones.end(), [](const ToneSpan& s) { return s.frequency == 800; });
  t.fault_at = siren == tones.end() ? Cycles{0} : siren->start + seconds(0.3);
  t.end = tones.empty() ? Cycles{0} : tones.back().end + seconds(0.5);
  return t;
}

struct TimelineCase {
  const char* name;
  Timeline (*make)();
};

class Faults : public ::testing::TestWithParam<std::tuple<FaultCase, TimelineCase, Rig::Shape>> {};

TEST_P(Faults, EndInSilenceWithTimingsKeptAndNoSpinning) {
  const FaultCase c = std::get<0>(GetParam());
  const Timeline timeline = std::get<1>(GetParam()).make();
  ASSERT_GT(timeline.fault_at, seconds(1.0));
  const auto model_time = [](Cycles m) { return std::chrono::nanoseconds{to_nanoseconds(m)}; };
  const Rig::Shape shape = std::get<2>(GetParam());
  Rig rig(shape);
  // With a long buffer queued the writer sleeps until it runs low, so a fault that only a
  // call can see is seen that much later; whatever the device held is lost either way.
  const auto refill = std::chrono::duration_cast<std::chrono::milliseconds>(
      duration_of(shape.buffer - rig.writer().low_water_frames()));
  const bool seen_at_a_call = c.fault != FakePcm::Fault::stalled && c.fault != FakePcm::Fault::endless_eagain;
  const auto noticed_within = c.noticed_within + (seen_at_a_call ? refill : 0ms);
  for (const auto& [handed, tone] : timeline.tones) rig.queue(tone, handed);
  const auto fault_at = rig.at(model_time(timeline.fault_at));
  rig.pcm().inject(c.fault, fault_at);
  // A vanished device stays away past the first retry.
  if (c.fault == FakePcm::Fault::vanished) {
    rig.pcm().absent_from = fault_at;
    rig.pcm().absent_until = fault_at + 3700ms;
  }
  rig.run_until(rig.at(model_time(timeline.end)));

  int collisions = 0;
  const std::int64_t samples = sample_at(timeline.end);
  const std::vector<std::int16_t> heard = rig.heard_by_model(samples, &collisions);
  EXPECT_EQ(collisions, 0);
  EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
  const ToneSynth pure = synth_of(rig.timeline());
  // Heard exactly before the fault.
  EXPECT_TRUE(heard_as_rendered(heard, pure, 0, sample_at(timeline.fault_at - seconds(0.1))));

  if (!c.gives_up) {
    EXPECT_EQ(rig.writer().stats().failures, 0);
    EXPECT_GE(rig.writer().stats().recoveries, 1);
    EXPECT_EQ(rig.status_line(), "");
    expect_heard_on_time_from(heard, pure, rig.timeline(), sample_at(timeline.fault_at + seconds(0.45)));
    return;
  }
  ASSERT_EQ(rig.give_ups().size(), 1u);
  const Clock::time_point gave_up = rig.give_ups().front();
  EXPECT_GE(gave_up, fault_at);
  EXPECT_LE(gave_up, fault_at + noticed_within);
  // No spinning while the device fails: about a write per period at most.
  const auto failing = std::chrono::duration<double>(gave_up - fault_at + 10ms).count();
  const double per_period = failing / (double(period_time(shape).count()) * 1e-9);
  EXPECT_LE(double(rig.writes_between(fault_at, gave_up + 1ns)), 2.0 * per_period + 4);
  EXPECT_LE(double(rig.wakes_between(fault_at, gave_up + 1ns)), 2.0 * per_period + 4);

  // Dead: silence, and one quiet reopen attempt every few seconds.
  const auto reopened =
      std::find_if(rig.wakes().begin(), rig.wakes().end(), [&](Clock::time_point t) { return t > gave_up + 1ms; });
  ASSERT_NE(reopened, rig.wakes().end());
  const auto back = c.fault == FakePcm::Fault::vanished ? gave_up + 6s : gave_up + 3s;
  EXPECT_EQ(rig.writes_between(gave_up + 1ns, back), 0u);
  EXPECT_LE(rig.own_wakes_between(gave_up + 1ns, back), 2u);
  EXPECT_EQ(rig.pcm().opens, c.fault == FakePcm::Fault::vanished ? 3 : 2);
  EXPECT_NE(rig.status_line(), "");

  // Back, every tone is heard on time, as if nothing had happened.
  const Cycles back_model = from_nanoseconds(back - rig.epoch() + 300ms);
  expect_heard_on_time_from(heard, pure, rig.timeline(), sample_at(back_model));
  EXPECT_TRUE(rig.pcm().is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Faults,
    ::testing::Combine(::testing::Values(FaultCase{"UnderrunOnce", FakePcm::Fault::underrun_once, false, 0ms},
                                         FaultCase{"UnderrunsWithoutEnd", FakePcm::Fault::underrun_always, true, 20ms},
                                         FaultCase{"EndlessEagain", FakePcm::Fault::endless_eagain, true, 560ms},
                                         FaultCase{"DeviceVanished", FakePcm::Fault::vanished, true, 10ms},
                                         FaultCase{"DeviceStalled", FakePcm::Fault::stalled, true, 560ms},
                                         FaultCase{"MachineSuspended", FakePcm::Fault::suspended, false, 0ms},
                                         FaultCase{"ServerDied", FakePcm::Fault::server_gone, true, 10ms}),
                       ::testing::Values(TimelineCase{"Beeps", half_second_beeps},
                                         TimelineCase{"MidSiren", two_short_sets}),
                       ::testing::Values(kSmallCard, kCard)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name + "_" +
             std::get<2>(test.param).name;
    });

struct QuirkCase {
  const char* name;
  FakePcm::Quirks quirks;
};

class Quirks : public ::testing::TestWithParam<std::tuple<QuirkCase, Rig::Shape>> {};

// A sound server's passing answers, at every start of the stream (two sets stop and start
// it many times): every tone is heard at its time, and the device is never given up.
TEST_P(Quirks, PassingAnswersAreWaitedOutAndEveryToneIsHeardOnTime) {
  const auto [c, shape] = GetParam();
  const Timeline timeline = two_short_sets();
  const auto model_time = [](Cycles m) { return std::chrono::nanoseconds{to_nanoseconds(m)}; };
  Rig rig(shape);
  rig.pcm().quirks = c.quirks;
  rig.let_calls_take_time();
  for (const auto& [handed, tone] : timeline.tones) rig.queue(tone, handed);
  rig.run_until(rig.at(model_time(timeline.end)));

  EXPECT_EQ(rig.writer().stats().failures, 0);
  EXPECT_EQ(rig.status_line(), "");
  EXPECT_GE(rig.pcm().prepares, 4);  // the stream stopped and started again
  int collisions = 0;
  const std::vector<std::int16_t> heard = rig.heard_by_model(sample_at(timeline.end), &collisions);
  EXPECT_EQ(collisions, 0);
  EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
  expect_heard_on_time_from(heard, synth_of(rig.timeline()), rig.timeline(), 0);
  // Waited out without spinning: a few wakes a second of sound at most.
  EXPECT_LE(rig.wakes().size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Quirks,
    ::testing::Combine(
        ::testing::Values(QuirkCase{"FreshStreamCannotSayItsDelay", {.fresh_for = 1ms, .fresh_error = -EIO}},
                          QuirkCase{"FreshStreamSaysTryAgain", {.fresh_for = 2ms, .fresh_error = -EAGAIN}},
                          QuirkCase{"TryAgainAsTheStreamStarts", {.again_after_start = 3ms}},
                          QuirkCase{"PrepareWaitsOnTheServer", {.prepare_takes = 4ms}},
                          QuirkCase{"AllAtOnce", {.fresh_for = 1ms, .again_after_start = 3ms, .prepare_takes = 4ms}}),
        ::testing::Values(kCard, kMixingServer)),
    [](const auto& test) { return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name; });

TEST(SoundServer, EveryAudibleFrameOfARunIsPlayedBeforeTheRunEnds) {
  // A run ends once its last audible frame has been played. PipeWire's PulseAudio server
  // starts a stream at its graph's next cycle and still plays a cycle after its delay says
  // all has been played: going by that delay, or by the clock, the end of each run would be
  // dropped unheard. PulseAudio's delay is right, and its runs are not held.
  struct Case {
    const char* name;
    FakePcm::Quirks quirks;
    std::chrono::milliseconds most_silence_after;  // queued after a run's end, at the drop
  };
  const Case cases[] = {
      {"delay short by a cycle, a late start",
       {.fresh_for = 1ms, .delay_leaves_out = 512, .starts_late = 8ms},
       std::chrono::milliseconds{60}},
      {"delay right", {.fresh_for = 1ms}, std::chrono::milliseconds{30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Timeline timeline = two_short_sets();
    Rig rig(kCard);
    rig.pcm().quirks = c.quirks;
    rig.let_calls_take_time();
    for (const auto& [handed, tone] : timeline.tones) rig.queue(tone, handed);
    rig.run_until(rig.at(std::chrono::nanoseconds{to_nanoseconds(timeline.end)}));

    EXPECT_EQ(rig.writer().stats().failures, 0);
    EXPECT_EQ(rig.writer().stats().recoveries, 0);
    const auto& frames = rig.pcm().frames;
    const auto& heard = rig.pcm().heard;
    std::int64_t unheard = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] != 0 && heard[i] == FakePcm::kNever) ++unheard;
    }
    EXPECT_EQ(unheard, 0);
    // Silence thrown away at each drop: held no longer than needed.
    std::int64_t run_silence = 0;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (heard[i] != FakePcm::kNever) {
        run_silence = 0;
      } else if (frames[i] == 0) {
        most = std::max(most, ++run_silence);
      }
    }
    EXPECT_LE(most, frames_in(c.most_silence_after));
  }
}

TEST(NoDevice, RetriesOnlyWhileTonesWaitAndPlaysOnceTheDeviceAppears) {
  Rig rig(kCard);
  rig.pcm().absent_until = rig.at(7s);
  const ToneSpan beeps[] = {{seconds(2.0), seconds(2.0) + tone_steps(165), 1100},
                            {seconds(9.5), seconds(9.5) + tone_steps(165), 3000}};
  rig.queue(beeps[0], seconds(1.9));
  rig.queue(beeps[1], seconds(1.9));
  rig.run_until(rig.at(1500ms));
  // One attempt at the start; then, with nothing to play, the writer sleeps.
  EXPECT_EQ(rig.pcm().opens, 1);
  EXPECT_EQ(rig.wakes().size(), 1u);
  EXPECT_FALSE(rig.last_wake().has_value());
  EXPECT_EQ(rig.status_line(), "");  // no tone was due yet
  rig.run_until(rig.at(2100ms));
  EXPECT_EQ(rig.status_line(), "veldo: no sound device was available; the workout ran silently");
  rig.run_until(rig.at(12s));
  // Attempts at 3 s and 6 s fail, at 9 s the device is there.
  EXPECT_EQ(rig.pcm().opens, 4);
  EXPECT_LE(rig.wakes_between(rig.at(1500ms), rig.at(9s)), 4u);
  int collisions = 0;
  const std::vector<std::int16_t> heard = rig.heard_by_model(12 * kSampleRate, &collisions);
  EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
  EXPECT_TRUE(heard_as_rendered(heard, synth_of(rig.timeline()), sample_at(seconds(9.0)), 12 * kSampleRate));
  // The first beep went unheard.
  EXPECT_EQ(rig.status_line(), "veldo: sound was lost for a while; some tones were not heard");
}

TEST(NoDevice, DeviceThatAppearsInTheMiddleOfASirenJoinsItOnTime) {
  // No device at the first attempt; the retry a reopen interval later finds one. The
  // siren is placed so that the stream then starts 5 ms into its 22nd tone (the first of
  // the falling sweep, after 289 steps): the rest of the siren must keep its time, not
  // wait for that tone's start.
  Rig rig(kCard);
  rig.pcm().absent_until = rig.at(1s);
  const auto reopen = std::chrono::duration_cast<std::chrono::nanoseconds>(PcmWriter::kReopenInterval);
  const Cycles due_then = from_nanoseconds(reopen - PcmWriter::kLatency);
  const Cycles start = due_then - tone_steps(289) - seconds(0.005);
  const std::vector<ToneSpan> siren = test::back_to_back(start, test::siren_plan(800, 900, 2000, 3000));
  ASSERT_EQ(siren[21].start, start + tone_steps(289));
  rig.queue_all(siren);
  rig.run_until(rig.at(reopen + 2s));
  EXPECT_EQ(rig.pcm().opens, 2);

  int collisions = 0;
  const std::vector<std::int16_t> heard = rig.heard_by_model(sample_at(siren.back().end) + kSampleRate, &collisions);
  EXPECT_EQ(collisions, 0);
  EXPECT_EQ(sounds_off_the_timeline(heard, rig.timeline()), 0);
  const std::span<const std::int16_t> h(heard);
  const auto extent = test::sound_extent(h, 0, heard.size());
  ASSERT_TRUE(extent.has_value());
  EXPECT_GE(std::int64_t(extent->first), sample_at(siren[21].start) + 1);
  EXPECT_NEAR(double(extent->last), double(sample_at(siren.back().end) - 1), 1.0);
}

TEST(NoDevice, WithoutTheLibraryTheWriterStaysSilentAndAsleep) {
  Rig rig(kCard, /*with_device=*/false);
  rig.queue({seconds(0.5), seconds(0.5) + tone_steps(165), 1100});
  rig.run_until(rig.at(400ms));
  EXPECT_EQ(rig.status_line(), "");  // the tone is not due yet
  rig.run_until(rig.at(2s));
  EXPECT_EQ(rig.pcm().opens, 0);
  EXPECT_EQ(rig.wakes().size(), 1u);
  EXPECT_FALSE(rig.last_wake().has_value());
  EXPECT_EQ(rig.status_line(), "veldo: libasound.so.2 not found; the workout ran silently");
}

TEST(NoDevice, NothingIsSaidWhenNoToneWasDue) {
  // A user who quits at the title screen heard nothing because there was nothing to hear.
  struct Case {
    const char* name;
    bool library;
    bool tone_queued;
  };
  for (const Case c :
       {Case{"no device, no tone", true, false}, Case{"no library, no tone", false, false},
        Case{"no device, a tone still to come", true, true}, Case{"no library, a tone still to come", false, true}}) {
    SCOPED_TRACE(c.name);
    Rig rig(kCard, c.library);
    rig.pcm().absent_until = rig.at(1h);
    if (c.tone_queued) rig.queue({seconds(9.0), seconds(9.0) + tone_steps(165), 1100});
    rig.run_until(rig.at(8s));
    EXPECT_EQ(rig.status_line(), "");
    // While a tone waits, the device is looked for every few seconds.
    EXPECT_EQ(rig.pcm().opens, !c.library ? 0 : c.tone_queued ? 3 : 1);
  }
}

}  // namespace
}  // namespace veldo
