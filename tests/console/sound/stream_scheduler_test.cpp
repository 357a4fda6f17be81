// The scheduler on its own, on virtual time: tones and the stream's answers in, the sample
// ranges it writes and the moments it wakes out, in exact sample numbers. At 48 kHz a
// latency is 1440 samples; a beep at 0.5 s starts at sample 24000 and, 165 steps long,
// ends at 37594, its 1 ms fade-out beginning at 37546.
#include "console/sound/stream_scheduler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veldo {

std::ostream& operator<<(std::ostream& os, const StreamScheduler::Range& r) {
  return os << "[" << r.first << ", " << r.first + r.count << ")";
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Range = StreamScheduler::Range;

constexpr std::int64_t kBeepStart = 24000;
constexpr std::int64_t kBeepEnd = 37594;
constexpr std::int64_t kBeepFadeOut = 37546;
constexpr std::int64_t kLatency = 1440;

Cycles half_seconds(std::int64_t n) { return Cycles{n * kCyclesPerSecond / 2}; }
ToneSpan beep_at(Cycles start, int frequency = 1100) { return {start, start + tone_steps(165), frequency}; }
const ToneSpan kBeep = beep_at(half_seconds(1));
// The silent gap that follows a set-number beep.
const ToneSpan kGapAfterBeep{kBeep.end, kBeep.end + tone_steps(99), 32000};

// The scheduler with an open stream that keeps time: from each start it plays one frame per
// 1/48,000 s of virtual time and reports, when asked, what it still holds.
class Rig {
 public:
  explicit Rig(std::int64_t buffer) : buffer_(buffer) { schedule_.opened(buffer); }

  StreamScheduler& schedule() { return schedule_; }
  // The moment at which model time reaches sample `m`.
  Clock::time_point at(std::int64_t m) const {
    return epoch_ + std::chrono::duration_cast<Clock::duration>(duration_of(m));
  }
  std::int64_t sample_of(Clock::time_point t) const { return frames_in(t - epoch_); }
  // None: not before a tone arrives.
  std::optional<std::int64_t> sample_of(std::optional<Clock::time_point> t) const {
    if (!t) return std::nullopt;
    return sample_of(*t);
  }

  void take(const std::vector<ToneSpan>& tones) { schedule_.take(tones); }
  void start(std::int64_t now, std::optional<long> delay = 0L) {
    schedule_.started(at(now), delay);
    started_ = at(now);
    taken_ = 0;
    late_ = 0;
    cycle_ = 0;
  }
  // A sound server's stream that plays by the clock from its start, as PulseAudio's does:
  // its delay never shows the drop of a late first cycle, so the run writes the silence
  // before its first tone and looks again every 3 ms until it gives up waiting, 15 ms on.
  // Returns that moment.
  std::int64_t start_on_server(std::int64_t now) {
    start(now, std::nullopt);
    std::int64_t t = now;
    while (t < now + kPlaceFor) t = sample_of(wake(t).wake).value();
    return t;
  }
  static constexpr std::int64_t kPlaceFor = 720;

  // A stream like PipeWire's: it says it plays by the clock from its start until its first
  // cycle, `late` samples on; then its delay drops by `cycle - late` and it plays from there.
  void start_late(std::int64_t now, std::int64_t late, std::int64_t cycle) {
    start(now, std::nullopt);
    late_ = late;
    cycle_ = cycle;
  }

  StreamFill fill(std::int64_t now) const {
    const std::int64_t since = frames_in(at(now) - started_);
    const std::int64_t played = since < late_ ? since : since - late_ + cycle_;
    const std::int64_t held = taken_ - std::min(taken_, played);
    return {StreamAnswer::ok, static_cast<long>(buffer_ - held), static_cast<long>(held)};
  }
  // One wake-up at `now`: the stream's answer (by default what it holds), every write it
  // takes whole, and the scheduler's finish.
  StreamScheduler::Finish wake(std::int64_t now, std::optional<StreamFill> answer = std::nullopt) {
    schedule_.fill(at(now), answer.value_or(fill(now)));
    writes_.clear();
    while (const auto range = schedule_.next_write(at(now))) {
      std::vector<std::int16_t> chunk(static_cast<std::size_t>(range->count));
      schedule_.synth().render(range->first, std::span<std::int16_t>(chunk));
      schedule_.wrote(at(now), {.answer = StreamAnswer::ok, .written = static_cast<long>(range->count)}, chunk);
      taken_ += range->count;
      writes_.push_back(*range);
    }
    return schedule_.finish(at(now), std::nullopt);
  }
  const std::vector<Range>& writes() const { return writes_; }

  // A run of a beep at 0.1 s, heard out as the stream says, before the tests' own: the
  // device has shown that it keeps the clock's time.
  void hear_out_a_run() {
    take({beep_at(Cycles{kCyclesPerSecond / 10})});
    std::int64_t t = 4800 - kLatency;
    start(t);
    for (;;) {
      const StreamScheduler::Finish f = wake(t);
      if (f.end_run) break;
      t = sample_of(f.wake).value();
    }
  }

 private:
  Clock::time_point epoch_ = Clock::time_point{} + 1h;
  StreamScheduler schedule_{ModelClock{epoch_}};
  std::int64_t buffer_;
  Clock::time_point started_{};
  std::int64_t taken_ = 0;
  std::int64_t late_ = 0;
  std::int64_t cycle_ = 0;
  std::vector<Range> writes_;
};

TEST(StreamScheduler, StartsARunALatencyBeforeItsFirstTone) {
  struct Case {
    const char* name;
    std::vector<ToneSpan> tones;
    std::int64_t now;
    bool start;
    std::optional<std::int64_t> wake;  // the sample at which to look again; none: at the next tone
  };
  const Case cases[] = {
      {"a beep ahead", {kBeep}, 0, false, kBeepStart - kLatency},
      {"a latency before the beep", {kBeep}, kBeepStart - kLatency, true, std::nullopt},
      {"inside the beep", {kBeep}, kBeepStart + 100, true, std::nullopt},
      {"nothing queued", {}, 0, false, std::nullopt},
      {"only a silent gap queued", {kGapAfterBeep}, 0, false, std::nullopt},
      {"the beep heard out already", {kBeep}, kBeepEnd + kLatency, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take(c.tones);
    const StreamScheduler::Start s = rig.schedule().when_to_start(rig.at(c.now));
    EXPECT_EQ(s.now, c.start);
    ASSERT_EQ(s.wake.has_value(), c.wake.has_value());
    if (c.wake) {
      EXPECT_EQ(rig.sample_of(*s.wake), *c.wake);
    }
  }
}

TEST(StreamScheduler, ARunStartsWithTheSampleDueWhenItsFirstFrameIsHeard) {
  // The first frame is heard after the stream's delay and carries the sample due then, less
  // the latency; a tone after silence woken up to 15 ms late is played whole from its start,
  // a tone inside a run of sound keeps its time instead.
  const ToneSpan second_of_siren{kBeep.end, kBeep.end + tone_steps(10), 900};
  struct Case {
    const char* name;
    std::vector<ToneSpan> tones;
    std::int64_t now;
    std::optional<long> delay;
    std::int64_t first;
  };
  const Case cases[] = {
      {"on time, empty", {kBeep}, kBeepStart - kLatency, 0L, kBeepStart - 2 * kLatency},
      {"on time, 10 ms queued", {kBeep}, kBeepStart - kLatency, 480L, kBeepStart - 2 * kLatency + 480},
      {"on time, cannot say", {kBeep}, kBeepStart - kLatency, std::nullopt, kBeepStart - 2 * kLatency},
      {"10 ms into the beep", {kBeep}, kBeepStart + kLatency + 480, 0L, kBeepStart},
      {"15 ms into the beep", {kBeep}, kBeepStart + kLatency + 720, 0L, kBeepStart},
      {"20 ms into the beep", {kBeep}, kBeepStart + kLatency + 960, 0L, kBeepStart + 960},
      {"5 ms into a siren's tone", {kBeep, second_of_siren}, kBeepEnd + kLatency + 240, 0L, kBeepEnd + 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take(c.tones);
    rig.start(c.now, c.delay);
    rig.wake(c.now);
    ASSERT_FALSE(rig.writes().empty());
    EXPECT_EQ(rig.writes().front().first, c.first);
  }
}

TEST(StreamScheduler, WritesKnownTonesAsFarAheadAsTheyMayGo) {
  const ToneSpan long_tone{half_seconds(1), half_seconds(5), 440};
  struct Case {
    const char* name;
    std::vector<ToneSpan> tones;
    std::int64_t buffer;
    std::optional<long> delay_at_start;
    std::optional<long> room;  // what the stream says it would take
    std::vector<Range> writes;
    std::optional<std::int64_t> wake;  // sample; none: not before a tone arrives
  };
  constexpr std::int64_t kStart = kBeepStart - kLatency;
  constexpr std::int64_t kFirst = kStart - kLatency;
  const Case cases[] = {
      // The fade-out is held back for a tone that may join on, and goes out whole as the
      // stream runs low: a lead before the fade-out is heard.
      {"a lone beep",
       {kBeep},
       24000,
       0L,
       std::nullopt,
       {{kFirst, kBeepFadeOut - kFirst}},
       kBeepFadeOut + kLatency - 480},
      // A stream that cannot say its delay is a sound server's, which may start up to a
      // cycle late: only the silence before the beep, looked at again in 3 ms.
      {"a lone beep, stream cannot say",
       {kBeep},
       24000,
       std::nullopt,
       std::nullopt,
       {{kFirst, 24000 - kFirst}},
       kStart + 144},
      // Known silence after the run is written 20 ms on, to outlast its end (a device's first
      // run: it has yet to show that it keeps the clock's time).
      {"a beep and its gap",
       {kBeep, kGapAfterBeep},
       24000,
       0L,
       std::nullopt,
       {{kFirst, kBeepEnd + 960 - kFirst}},
       kBeepEnd + kLatency},
      // The next tone is far off: the run ends with its last tone, the known silence
      // after it written at once, as after the gap.
      {"a beep, another a second later",
       {kBeep, beep_at(half_seconds(3))},
       24000,
       0L,
       std::nullopt,
       {{kFirst, kBeepEnd + 960 - kFirst}},
       kBeepEnd + kLatency},
      // A long tone fills the buffer, and is refilled as a quarter of it is left.
      {"a long tone", {long_tone}, 24000, 0L, std::nullopt, {{kFirst, 24000}}, kStart + 24000 - 4800},
      {"a long tone, small buffer", {long_tone}, 4096, 0L, std::nullopt, {{kFirst, 4096}}, kStart + 4096 - 1024},
      // The stream takes less than the buffer holds: only that, looked at again when it
      // runs low or after 10 ms at the least.
      {"a long tone, stream with little room", {long_tone}, 24000, 0L, 1000L, {{kFirst, 1000}}, kStart + 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.buffer);
    rig.take(c.tones);
    rig.start(kStart, c.delay_at_start);
    std::optional<StreamFill> answer;
    if (c.room) answer = StreamFill{StreamAnswer::ok, *c.room, 0};
    const StreamScheduler::Finish f = rig.wake(kStart, answer);
    EXPECT_EQ(rig.writes(), c.writes);
    EXPECT_FALSE(f.end_run);
    EXPECT_EQ(rig.sample_of(f.wake), c.wake);
  }
}

TEST(StreamScheduler, ARunEndsOnceItsLastAudibleFrameIsHeard) {
  // A lone beep from start to end, wake by wake: the beep at the start (its fade-out held
  // back on a stream that can say its delay, for a tone that may join on), then the rest.
  // On a stream that keeps the clock's time the fade-out goes out as the stream runs low,
  // with silence up to 10 ms short of now, and the run ends by itself: two wake-ups in
  // all. On a sound server's the run ends as its last audible frame is heard, with nothing
  // more written: the silence still queued is dropped.
  struct Step {
    std::int64_t now;
    std::vector<Range> writes;
    std::optional<std::int64_t> wake;  // none: the run ends, or is left to end by itself
  };
  struct Script {
    const char* name;
    std::optional<long> delay_at_start;
    std::vector<Step> steps;
    bool left = false;  // the run is left to end by itself
  };
  constexpr std::int64_t kStart = kBeepStart - kLatency;
  constexpr std::int64_t kFirst = kStart - kLatency;
  constexpr std::int64_t kHeard = kBeepEnd + kLatency;              // its last frame
  constexpr std::int64_t kHold = 1200;                              // 25 ms
  constexpr std::int64_t kRunsLow = kBeepFadeOut + kLatency - 480;  // 10 ms before the fade-out is heard
  const Script scripts[] = {
      // The fade-out goes out with silence up to 10 ms short of now, and the run is left to
      // end by itself: no wake-up to drop it (once an earlier run has been heard out).
      {"stream that can say its delay",
       0L,
       {{kStart, {{kFirst, kBeepFadeOut - kFirst}}, kRunsLow},
        {kRunsLow, {{kBeepFadeOut, kRunsLow - 480 - kBeepFadeOut}}, std::nullopt}},
       true},
      // A sound server's, which may still play frames its delay no longer counts: the run
      // goes on in silence 25 ms after its last frame is heard.
      // Placing given up, the beep goes out whole: nothing is held back for a tone that may
      // join on, as the server takes frames before they are heard.
      {"stream that cannot say",
       std::nullopt,
       {{kStart + Rig::kPlaceFor, {{kBeepStart, kBeepEnd - kBeepStart}}, kHeard - 480},
        {kHeard - 480, {{kBeepEnd, 480}}, kHeard},
        {kHeard, {{kBeepEnd + 480, 480}}, kHeard + 480},
        {kHeard + 480, {{kBeepEnd + 960, 480}}, kHeard + 960},
        {kHeard + 960, {{kBeepEnd + 1440, 480}}, kHeard + kHold},
        {kHeard + kHold, {}, std::nullopt}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    Rig rig(24000);
    if (script.left) rig.hear_out_a_run();
    rig.take({kBeep});
    if (script.delay_at_start) {
      rig.start(kStart, script.delay_at_start);
    } else {
      ASSERT_EQ(rig.start_on_server(kStart), script.steps.front().now);
    }
    for (const Step& s : script.steps) {
      SCOPED_TRACE(s.now);
      const StreamScheduler::Finish f = rig.wake(s.now);
      EXPECT_EQ(rig.writes(), s.writes);
      EXPECT_EQ(f.end_run, !s.wake.has_value() && !script.left);
      EXPECT_EQ(rig.sample_of(f.wake), s.wake);
    }
    EXPECT_EQ(rig.schedule().mode(), script.left ? StreamScheduler::Mode::running : StreamScheduler::Mode::stopped);
    if (script.left) rig.schedule().end_dry_run();
    // Stopped, it waits for the next tone; none is queued.
    EXPECT_FALSE(rig.schedule().when_to_start(rig.at(kHeard)).wake.has_value());
    EXPECT_EQ(rig.schedule().latencies().count(), script.left ? 2 : 1);
    EXPECT_EQ(rig.schedule().latencies().cut(), 0);
  }
}

TEST(StreamScheduler, AfterARestartTheRunGoesOnFromTheSampleDueNow) {
  // An underrun or a suspend threw away what the stream held: whatever was written ahead is
  // skipped, the next frame carries the sample due when it is heard.
  const ToneSpan long_tone{half_seconds(1), half_seconds(5), 440};
  constexpr std::int64_t kStart = kBeepStart - kLatency;
  struct Case {
    const char* name;
    long fresh_delay;
    std::int64_t first;
  };
  for (const Case c : {Case{"empty", 0, 30000 - kLatency}, Case{"5 ms queued at once", 240, 30000 - kLatency + 240}}) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take({long_tone});
    rig.start(kStart);
    rig.wake(kStart);
    const StreamFill restarted{StreamAnswer::restarted, 24000, c.fresh_delay};
    rig.wake(30000, restarted);
    ASSERT_FALSE(rig.writes().empty());
    EXPECT_EQ(rig.writes().front(), (Range{c.first, 24000}));
  }
}

TEST(StreamScheduler, AToneHandedOverAfterSilenceWasWrittenPastItsStartIsWrittenWhole) {
  // A beep ends; the stream writes silence after it up to 10 ms short of now. A tone handed
  // over after that silence has passed its start (a program thread held up for a moment)
  // goes back over it and starts at its own first sample.
  constexpr std::int64_t kStart = kBeepStart - kLatency;
  constexpr std::int64_t kLook = kBeepEnd - 480 + kLatency;  // as the beep's last 10 ms play
  constexpr std::int64_t kSilenceUntil = kLook - 480;
  struct Case {
    const char* name;
    std::int64_t tone_start;  // sample
    std::int64_t first;
  };
  const Case cases[] = {
      {"5 ms before the stream", kSilenceUntil - 240, kSilenceUntil - 240},
      {"back to back with the beep", kBeepEnd, kBeepEnd},
      {"after the stream", kSilenceUntil + 240, kSilenceUntil},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take({kBeep});
    rig.wake(rig.start_on_server(kStart));
    rig.wake(kLook);
    ASSERT_EQ(rig.writes(), (std::vector<Range>{{kBeepEnd, kSilenceUntil - kBeepEnd}}));
    rig.take({beep_at(from_nanoseconds(duration_of(c.tone_start)), 3000)});
    rig.wake(kLook + 48);
    ASSERT_FALSE(rig.writes().empty());
    EXPECT_EQ(rig.writes().front().first, c.first);
  }
}

TEST(StreamScheduler, AToneHandedOverLateAroundALoneBeepsEndSoundsOnTime) {
  // The beep's fade-out waits until the stream runs low, 19 ms after the beep's end. A
  // tone handed over 10 ms late meanwhile (as late as a tone may come) still finds its
  // start unwritten: back to back it joins on, the fade-out never written; after a gap it
  // follows the fade-out; handed over after the fade-out went out, with silence up to
  // 10 ms short of now, it follows that silence. Every tone is heard 30 ms after its start.
  constexpr std::int64_t kStart = kBeepStart - kLatency;
  constexpr std::int64_t kRunsLow = kBeepFadeOut + kLatency - 480;
  constexpr std::int64_t kLate = 480;  // 10 ms
  constexpr std::int64_t kHeard = kBeepEnd + kLatency;
  struct Case {
    const char* name;
    std::int64_t tone_start;     // sample
    std::vector<Range> release;  // what the wake-up as the stream runs low writes first
    std::int64_t resumes_at;     // the first sample written when the tone is taken
  };
  // Handed over after the fade-out went out and the run was left, the tone waits for
  // the beep to be heard out and starts a fresh run, which begins with the beep's end.
  const Case cases[] = {
      {"back to back", kBeepEnd, {}, kBeepFadeOut},
      {"5 ms after its end", kBeepEnd + 240, {}, kBeepFadeOut},
      {"9 ms after its end, taken after the fade-out",
       kBeepEnd + 432 + 48,
       {{kBeepFadeOut, kRunsLow - 480 - kBeepFadeOut}},
       kBeepEnd},
      {"just after the silence once written, taken after the fade-out",
       kBeepEnd + 900,
       {{kBeepFadeOut, kRunsLow - 480 - kBeepFadeOut}},
       kBeepEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.hear_out_a_run();
    rig.take({kBeep});
    rig.start(kStart);
    EXPECT_EQ(rig.sample_of(rig.wake(kStart).wake), kRunsLow);
    const std::int64_t handed = c.tone_start + kLate;
    ASSERT_LT(handed, kHeard);
    if (handed > kRunsLow) {
      rig.wake(kRunsLow);
      EXPECT_EQ(rig.writes(), c.release);
    }
    rig.take({beep_at(from_nanoseconds(duration_of(c.tone_start)), 3000)});
    if (!c.release.empty()) {
      // Nothing goes into the run left to end; it ends as the beep is heard out.
      EXPECT_EQ(rig.sample_of(rig.wake(handed).wake), kHeard);
      EXPECT_TRUE(rig.writes().empty());
      EXPECT_TRUE(rig.wake(kHeard).end_run);
      EXPECT_TRUE(rig.schedule().when_to_start(rig.at(kHeard)).now);
      rig.start(kHeard);
      rig.wake(kHeard);
    } else {
      rig.wake(handed);
    }
    ASSERT_FALSE(rig.writes().empty());
    EXPECT_EQ(rig.writes().front().first, c.resumes_at);
    EXPECT_EQ(rig.schedule().latencies().count(), 3);
    EXPECT_EQ(rig.schedule().latencies().cut(), 0);
    EXPECT_LT(std::chrono::abs(rig.schedule().latencies().max() - 30ms), 21us);
    EXPECT_LT(std::chrono::abs(rig.schedule().latencies().min() - 30ms), 21us);
  }
}

// The look at which a sound server's fresh run, started at `start` on a stream like
// PipeWire's, writes its first tone, and the first sample of that write; nullopt when it
// writes the tone at once, {-1, -1} when never.
struct Placed {
  std::int64_t look;  // samples after the start
  std::int64_t first;
};
std::optional<Placed> place_run(Rig& rig, std::int64_t start, std::int64_t late, std::int64_t cycle) {
  rig.start_late(start, late, cycle);
  // The fresh stream cannot say yet as the run starts.
  StreamScheduler::Finish f = rig.wake(start, StreamFill{StreamAnswer::unknown, 24000, 0});
  for (std::int64_t look = start;; look = rig.sample_of(f.wake).value()) {
    if (look > start) f = rig.wake(look);
    for (const Range& r : rig.writes()) {
      if (rig.schedule().synth().next_sound(r.first) &&
          rig.schedule().synth().next_sound(r.first)->begin < r.first + r.count) {
        if (look == start) return std::nullopt;
        return Placed{look - start, r.first};
      }
    }
    if (look > start + 4800) return Placed{-1, -1};
  }
}

TEST(StreamScheduler, ASoundServersFreshRunIsPlacedWhereItsFirstCyclePlaysIt) {
  // PipeWire's fresh stream says it plays by the clock until its graph's first cycle, then
  // its delay drops by what the clock ran ahead of that cycle and is right from then on. The
  // run writes only the silence before the beep, looks every 3 ms, and once it sees such a
  // drop the beep goes out where the stream plays it. A drop too small to matter (under
  // 1 ms), none within 15 ms or by 4 ms before the beep, and it goes out by the clock; given
  // up before 15 ms, when a first cycle may still come, the run counts as not placed.
  struct Case {
    const char* name;
    std::int64_t silence;  // before the beep
    std::int64_t late;
    std::int64_t cycle;
    Placed placed;
    bool unplaced;  // given up before a first cycle surely came
  };
  const Case cases[] = {
      {"first cycle 4 ms on", 2880, 192, 512, {288, kBeepStart - 320}, false},
      {"first cycle at once", 2880, 0, 512, {144, kBeepStart - 512}, false},
      {"first cycle 10 ms on", 2880, 480, 512, {720, kBeepStart}, false},  // a drop of 32: by the clock
      {"a cycle of 2048, 2 ms on", 2880, 96, 2048, {144, kBeepStart - 1952}, false},
      {"no drop: it plays by the clock", 2880, 100000, 512, {720, kBeepStart}, false},
      {"12 ms of silence, no drop", 576, 100000, 512, {384, kBeepStart}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take({kBeep});
    const std::optional<Placed> placed = place_run(rig, kBeepStart + kLatency - c.silence, c.late, c.cycle);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->look, c.placed.look);
    EXPECT_EQ(placed->first, c.placed.first);
    EXPECT_EQ(rig.schedule().unplaced_runs(), c.unplaced ? 1 : 0);
    // Nothing but silence went out before: the beep whole, to its end.
    EXPECT_EQ(rig.writes().back().first + rig.writes().back().count, kBeepEnd);
  }
}

TEST(StreamScheduler, WhetherAServersRunsStartLateIsLearnedFromThem) {
  // Once a run has been seen to start late, later runs wait for their first cycle until 4 ms
  // before the tone rather than 15 ms; after four runs that waited 15 ms and started on time
  // (PulseAudio), runs no longer wait.
  struct Case {
    const char* name;
    std::vector<std::int64_t> earlier;  // each earlier run's `late`: 100000 never drops
    std::int64_t late;
    std::optional<Placed> placed;
  };
  constexpr std::int64_t kNever = 100000;
  const Case cases[] = {
      {"nothing known, a cycle 18 ms on", {}, 864, Placed{720, kBeepStart}},
      {"seen late, a cycle 18 ms on", {192}, 864, Placed{864, kBeepStart - 2048 + 864}},
      {"seen late, no drop", {192}, kNever, Placed{2880 - 192, kBeepStart}},
      {"three on time", {kNever, kNever, kNever}, kNever, Placed{720, kBeepStart}},
      {"four on time", {kNever, kNever, kNever, kNever}, kNever, std::nullopt},
      {"four on time after a late one", {192, kNever, kNever, kNever, kNever}, kNever, Placed{2880 - 192, kBeepStart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    std::int64_t at = 0;
    for (const std::int64_t late : c.earlier) {
      at += 2 * kSampleRate;
      rig.take({beep_at(from_nanoseconds(duration_of(at)))});
      ASSERT_TRUE(place_run(rig, at - kLatency, late, 2048).has_value());
      // Heard out, the run ends.
      for (std::int64_t t = at;; t += 480) {
        if (rig.wake(t).end_run) break;
        ASSERT_LT(t, at + kSampleRate);
      }
    }
    at += 2 * kSampleRate;
    rig.take({beep_at(from_nanoseconds(duration_of(at)))});
    const std::optional<Placed> placed = place_run(rig, at - kLatency, c.late, 2048);
    ASSERT_EQ(placed.has_value(), c.placed.has_value());
    if (placed) {
      EXPECT_EQ(placed->look, c.placed->look);
      EXPECT_EQ(placed->first - at, c.placed->first - kBeepStart);
    }
  }
}

TEST(StreamScheduler, ASoundServersRunWithTooLittleSilenceBeforeItsToneIsNotHeldForPlacing) {
  // Woken late for a beep, 10 ms of silence before it: no time to wait for the server's
  // first cycle, and the beep goes out at once, by the clock.
  constexpr std::int64_t kNow = kBeepStart + kLatency - 480;
  Rig rig(24000);
  rig.take({kBeep});
  rig.start(kNow, std::nullopt);
  rig.wake(kNow, StreamFill{StreamAnswer::unknown, 24000, 0});
  EXPECT_EQ(rig.writes(), (std::vector<Range>{{kBeepStart - 480, kBeepEnd - kBeepStart + 480}}));
}

TEST(StreamScheduler, ASoundServersRunThatWentOutByTheClockEndsBeforeTheToneAfterAGap) {
  // Too little silence before the beep to wait for the server's first cycle: the run goes out
  // by the clock and may stand up to a cycle off, so it does not play on through the gap
  // after the beep as a placed run does; it ends, and the beep after the gap starts a run of
  // its own, placed.
  const ToneSpan next = beep_at(kGapAfterBeep.end);
  const std::int64_t next_start = sample_at(next.start);
  struct Case {
    const char* name;
    std::int64_t silence;  // before the first beep
    bool ends_in_gap;
  };
  const Case cases[] = {{"by the clock", 480, true}, {"placed", 2880, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(24000);
    rig.take({kBeep, kGapAfterBeep, next});
    std::int64_t t = kBeepStart + kLatency - c.silence;
    place_run(rig, t, 192, 512);
    EXPECT_EQ(rig.schedule().unplaced_runs(), c.ends_in_gap ? 1 : 0);
    bool ended = false;
    bool next_written = false;
    for (t += 480; !ended && !next_written && t < next_start + kLatency; t += 480) {
      ended = rig.wake(t).end_run;
      for (const Range& r : rig.writes()) next_written = next_written || r.first + r.count > next_start;
    }
    EXPECT_EQ(ended, c.ends_in_gap);
    EXPECT_EQ(next_written, !c.ends_in_gap);
    if (!ended) continue;
    const std::optional<Placed> placed = place_run(rig, next_start + kLatency - 2880, 192, 512);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->first, next_start - 320);
  }
}

}  // namespace
}  // namespace veldo
