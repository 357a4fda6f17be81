// The stream on its own, against a device that answers as it is told: what each of ALSA's
// answers means for the writer, and when a device is given up for dead.
#include "console/sound/pcm_stream.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace veldo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every call answers what the test set, and is written down.
class ScriptedPcm final : public PcmApi {
 public:
  int avail_delay_result = 0;
  long avail = 0;
  long delay = 0;
  long write_result = 0;
  int resume_result = 0;
  int prepare_result = 0;
  PcmState state_now = PcmState::prepared;
  std::vector<std::string> calls;

  int open(PcmHandle** pcm, const char*) override {
    *pcm = reinterpret_cast<PcmHandle*>(this);
    return 0;
  }
  int close(PcmHandle*) override { return note("close", 0); }
  int configure(PcmHandle*, unsigned, unsigned, unsigned long, unsigned long* buffer, unsigned long* period) override {
    *buffer = 4800;
    *period = 1200;
    return 0;
  }
  long writei(PcmHandle*, const std::int16_t*, unsigned long) override { return note("write", write_result); }
  int avail_delay(PcmHandle*, long* a, long* d) override {
    *a = avail;
    *d = delay;
    return avail_delay_result;
  }
  int resume(PcmHandle*) override { return note("resume", resume_result); }
  int prepare(PcmHandle*) override { return note("prepare", prepare_result); }
  int drop(PcmHandle*) override { return note("drop", 0); }
  PcmState state(PcmHandle*) override { return state_now; }

 private:
  template <typename T>
  T note(const char* call, T result) {
    calls.push_back(call);
    return result;
  }
};

class StreamRig {
 public:
  StreamRig() {
    EXPECT_TRUE(stream.open(t0));
    EXPECT_TRUE(stream.prepare(t0));
    pcm->calls.clear();
  }
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  std::shared_ptr<ScriptedPcm> pcm = std::make_shared<ScriptedPcm>();
  PcmStream stream{pcm, "scripted"};
};

TEST(PcmStream, ReadsEachAnswerAsTheDeviceMeansIt) {
  struct Case {
    const char* name;
    int err;  // from snd_pcm_avail_delay
    PcmState state;
    int resume;
    int prepare;
    StreamAnswer answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // The pulse plugin's fresh stream, before the server's first timing report.
      {"cannot say yet", -EIO, PcmState::prepared, 0, 0, StreamAnswer::unknown, {}},
      {"try again", -EAGAIN, PcmState::running, 0, 0, StreamAnswer::unknown, {}},
      {"underrun", -EPIPE, PcmState::xrun, 0, 0, StreamAnswer::restarted, {"prepare"}},
      {"underrun, prepare fails", -EPIPE, PcmState::xrun, 0, -EIO, StreamAnswer::lost, {"prepare", "close"}},
      // Woken without waiting, what it held stale and dropped.
      {"suspended, awake",
       -ESTRPIPE,
       PcmState::suspended,
       0,
       0,
       StreamAnswer::restarted,
       {"resume", "drop", "prepare"}},
      {"suspended, waking", -ESTRPIPE, PcmState::suspended, -EAGAIN, 0, StreamAnswer::unknown, {"resume"}},
      {"suspended, no resume",
       -ESTRPIPE,
       PcmState::suspended,
       -ENOSYS,
       0,
       StreamAnswer::restarted,
       {"resume", "prepare"}},
      {"disconnected", -ENODEV, PcmState::disconnected, 0, 0, StreamAnswer::lost, {"close"}},
      {"an error in no running state", -EBADFD, PcmState::setup, 0, 0, StreamAnswer::lost, {"close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRig rig;
    rig.pcm->avail_delay_result = c.err;
    rig.pcm->state_now = c.state;
    rig.pcm->resume_result = c.resume;
    rig.pcm->prepare_result = c.prepare;
    const StreamFill fill = rig.stream.queued(rig.t0);
    EXPECT_EQ(fill.answer, c.answer);
    EXPECT_EQ(rig.pcm->calls, c.calls);
    EXPECT_EQ(rig.stream.is_open(), c.answer != StreamAnswer::lost);
    EXPECT_EQ(rig.stream.stats().failures, c.answer == StreamAnswer::lost ? 1 : 0);
    EXPECT_EQ(rig.stream.stats().recoveries, c.answer == StreamAnswer::restarted ? 1 : 0);
    if (c.answer == StreamAnswer::unknown) {
      // The clock says what it holds meanwhile: room for a buffer, nothing queued.
      EXPECT_EQ(fill.avail, 4800);
      EXPECT_EQ(fill.delay, 0);
    }
  }
}

TEST(PcmStream, ReportsItsFillWithinTheBuffer) {
  StreamRig rig;
  rig.pcm->avail = 800;
  rig.pcm->delay = 4000;
  StreamFill fill = rig.stream.queued(rig.t0);
  EXPECT_EQ(fill.answer, StreamAnswer::ok);
  EXPECT_EQ(fill.avail, 800);
  EXPECT_EQ(fill.delay, 4000);
  // A plugin's delay may count what its server holds beyond the buffer.
  rig.pcm->delay = 9000;
  EXPECT_EQ(rig.stream.queued(rig.t0).delay, 4800);
  rig.pcm->delay = -5;
  EXPECT_EQ(rig.stream.queued(rig.t0).delay, 0);
}

TEST(PcmStream, ReadsEachWriteAsTheDeviceMeansIt) {
  struct Case {
    const char* name;
    long result;
    PcmState state;
    StreamAnswer answer;
    long written;
  };
  const Case cases[] = {
      {"taken", 300, PcmState::running, StreamAnswer::ok, 300},
      {"full", -EAGAIN, PcmState::running, StreamAnswer::unknown, 0},
      {"interrupted", -EINTR, PcmState::running, StreamAnswer::unknown, 0},
      {"took nothing", 0, PcmState::running, StreamAnswer::unknown, 0},
      {"underrun", -EPIPE, PcmState::xrun, StreamAnswer::restarted, 0},
      {"disconnected", -ENODEV, PcmState::disconnected, StreamAnswer::lost, 0},
  };
  const std::vector<std::int16_t> frames(300, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRig rig;
    rig.pcm->write_result = c.result;
    rig.pcm->state_now = c.state;
    const StreamFill w = rig.stream.write(rig.t0, frames);
    EXPECT_EQ(w.answer, c.answer);
    EXPECT_EQ(w.written, c.written);
    EXPECT_EQ(rig.stream.stats().frames_written, c.written);
    EXPECT_EQ(rig.stream.stats().write_calls, 1);
  }
}

TEST(PcmStream, GivesUpADeviceThatOnlySaysNotNow) {
  // A fresh stream that cannot say its delay is waited out for half a second, not longer;
  // any answer in between starts the wait afresh.
  StreamRig rig;
  rig.pcm->avail_delay_result = -EIO;
  EXPECT_EQ(rig.stream.queued(rig.t0).answer, StreamAnswer::unknown);
  EXPECT_EQ(rig.stream.queued(rig.t0 + 400ms).answer, StreamAnswer::unknown);
  rig.pcm->avail_delay_result = 0;
  EXPECT_EQ(rig.stream.queued(rig.t0 + 450ms).answer, StreamAnswer::ok);
  rig.pcm->avail_delay_result = -EIO;
  EXPECT_EQ(rig.stream.queued(rig.t0 + 500ms).answer, StreamAnswer::unknown);
  EXPECT_EQ(rig.stream.queued(rig.t0 + 1000ms).answer, StreamAnswer::unknown);
  EXPECT_EQ(rig.stream.queued(rig.t0 + 1001ms).answer, StreamAnswer::lost);
  EXPECT_FALSE(rig.stream.is_open());
  EXPECT_EQ(rig.stream.next_open(), rig.t0 + 1001ms + PcmStream::kReopenInterval);
}

TEST(PcmStream, GivesUpADeviceThatNeedsMoreThanThreeRecoveriesInASecond) {
  struct Case {
    const char* name;
    std::chrono::milliseconds apart;
    bool lost;
  };
  for (const Case c : {Case{"four within a second", 300ms, true}, Case{"four over more than a second", 400ms, false}}) {
    SCOPED_TRACE(c.name);
    StreamRig rig;
    rig.pcm->avail_delay_result = -EPIPE;
    rig.pcm->state_now = PcmState::xrun;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rig.stream.queued(rig.t0 + k * c.apart).answer, StreamAnswer::restarted);
    }
    EXPECT_EQ(rig.stream.queued(rig.t0 + 3 * c.apart).answer, c.lost ? StreamAnswer::lost : StreamAnswer::restarted);
    EXPECT_EQ(rig.stream.stats().recoveries, 4);
  }
}

TEST(PcmStream, GivesUpADeviceWhoseQueuedFramesStopMoving) {
  // 100 ms of frames written and looked at every 300 ms: a device that plays them and takes
  // more keeps going; one that still holds the same frames after the stall limit is given
  // up; one that holds nothing cannot be stuck.
  struct Case {
    const char* name;
    bool plays;
    long delay;
    bool stalled;
  };
  for (const Case c :
       {Case{"stuck", false, 4800, true}, Case{"playing", true, 4800, false}, Case{"emptied", false, 0, false}}) {
    SCOPED_TRACE(c.name);
    StreamRig rig;
    const std::vector<std::int16_t> frames(4800);
    rig.pcm->write_result = 4800;
    rig.pcm->delay = 4800;
    rig.stream.write(rig.t0, frames);
    rig.stream.queued(rig.t0);
    ASSERT_EQ(rig.stream.stall_deadline(), rig.t0 + PcmStream::kStallLimit);
    rig.pcm->delay = c.delay;
    for (const auto look : {300ms, 600ms}) {
      if (c.plays) rig.stream.write(rig.t0 + look, frames);
      rig.stream.queued(rig.t0 + look);
    }
    EXPECT_EQ(rig.stream.stall_deadline().has_value(), c.delay > 0);
    EXPECT_EQ(rig.stream.check_stall(rig.t0 + 600ms), c.stalled);
    EXPECT_EQ(rig.stream.is_open(), !c.stalled);
  }
}

TEST(PcmStream, EndsARunWithADropNeverADrain) {
  StreamRig rig;
  rig.stream.drop();
  EXPECT_EQ(rig.pcm->calls, std::vector<std::string>{"drop"});
  EXPECT_TRUE(rig.stream.is_open());
}

}  // namespace
}  // namespace veldo
