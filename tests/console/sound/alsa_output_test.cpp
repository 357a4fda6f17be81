// The sound output end to end through the real libasound, without sound hardware: ALSA's
// file plugin captures what would have been played, its null device measures pacing and
// the thread's cost, and names of devices that do not exist show that nothing reaches
// stderr. These use real time, so their bounds are generous and their runs short.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/sound/sound_output.hpp"
#include "console/sound/tone_synth.hpp"
#include "support/temp_dir.hpp"
#include "support/wave_analysis.hpp"

namespace veldo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#define SKIP_WITHOUT_ALSA(api) \
  if (!(api)) GTEST_SKIP() << "libasound.so.2 is not installed (Debian: libasound2)"

// The sound thread, found by the name it gives itself.
std::optional<std::string> sound_thread_id() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "veldo-sound") return task.path().filename().string();
  }
  return std::nullopt;
}

// CPU time the thread has used, from the scheduler's own count.
std::chrono::nanoseconds thread_cpu(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/schedstat");
  long long ns = 0;
  in >> ns;
  return std::chrono::nanoseconds{ns};
}

long context_switches(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/status");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using test::TempDir;

SoundOptions options_for(std::shared_ptr<PcmApi> api, std::string device) {
  SoundOptions options;
  options.api = std::move(api);
  options.device = std::move(device);
  return options;
}

// Everything written to fd 2 while it lives, kept in a file so that a chatty library
// cannot block on a full pipe.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

TEST(AudioDeviceName, OnlyPlainNamesOverrideTheDefault) {
  struct Case {
    const char* value;
    const char* device;
  };
  const Case cases[] = {
      {nullptr, "default"},
      {"", "default"},
      {"null", "null"},
      {"file:FILE=/tmp/veldo.raw,FORMAT=raw", "file:FILE=/tmp/veldo.raw,FORMAT=raw"},
      {"plughw:1,0", "plughw:1,0"},
      // The file plugin would run a command for these; quotes and braces carry config.
      {"file:FILE=|rm -rf /tmp/x,FORMAT=raw", "default"},
      {"file:FILE=|touch${IFS}/tmp/x", "default"},
      {"file:'FILE=x'", "default"},
      {"{ type file file \"|id\" }", "default"},
      {"null ", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio_device_name(c.value), c.device) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(audio_device_name(std::string(300, 'a').c_str()), "default");
}

TEST(SoundOptions, TheEnvironmentsValuesPassOnlyThroughTheirFilters) {
  struct Case {
    const char* audio_device;
    const char* sound_report;
    const char* device;
    const char* report_path;
  };
  const Case cases[] = {
      {nullptr, nullptr, "default", ""},
      {"null", "/tmp/veldo-sound.txt", "null", "/tmp/veldo-sound.txt"},
      {"file:FILE=|id", "../report", "default", ""},
  };
  for (const Case& c : cases) {
    const SoundOptions options = sound_options(c.audio_device, c.sound_report);
    EXPECT_EQ(options.device, c.device);
    EXPECT_EQ(options.report_path, c.report_path);
    // Either the library or the reason it is missing.
    EXPECT_NE(options.api == nullptr, options.missing.empty());
  }
}

// Beeps with the program's silent gaps, a buzz and the countdown's siren: one run of the
// stream, since every gap is shorter than the stream's bridge over silence.
std::vector<ToneSpan> capture_timeline(const ModelClock& clock) {
  std::vector<test::TonePlan> plans = {{1100, 165}, {32000, 99}, {3000, 33}, {70, 165}, {32200, 99}};
  const std::vector<test::TonePlan> siren = test::siren_plan(800, 900, 2000, 3000);
  plans.insert(plans.end(), siren.begin(), siren.end());
  return test::back_to_back(clock.now() + Cycles{kCyclesPerSecond / 20}, plans);
}

// Queues the tones and waits until the stream has carried them: past the end of the
// timeline and its latency, until no more frames go out.
bool play(SoundOutput& out, const ModelClock& clock, const std::vector<ToneSpan>& tones) {
  for (const ToneSpan& t : tones) out.queue_tone(t);
  std::this_thread::sleep_until(clock.at(tones.back().end) + 50ms);
  std::int64_t frames = -1;
  auto changed = Clock::now();
  return wait_for(
      [&] {
        const std::int64_t now = out.stats().frames_written;
        if (now != frames) changed = Clock::now();
        frames = now;
        return now > 0 && Clock::now() - changed > 150ms;
      },
      10s);
}

// Empty when the captured file holds the tones sample for sample, one run exactly as long
// as the timeline; otherwise what is wrong.
std::string capture_mismatch(const std::filesystem::path& file, const std::vector<ToneSpan>& tones) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  const std::span<const std::int16_t> xs(x);
  const auto extent = test::sound_extent(xs, 0, x.size());
  if (!extent) return "the capture is silent (" + std::to_string(x.size()) + " frames)";
  const std::size_t i0 = extent->first;
  const std::int64_t s0 = sample_at(tones.front().start);
  const std::int64_t s1 = sample_at(tones.back().end);
  if (i0 > static_cast<std::size_t>(kSampleRate / 4)) {
    return "the sound starts only at frame " + std::to_string(i0);
  }
  if (extent->last - i0 + 1 != static_cast<std::size_t>(s1 - s0)) {
    return "the sound lasts " + std::to_string(extent->last - i0 + 1) + " frames, not " + std::to_string(s1 - s0);
  }
  ToneSynth pure;
  for (const ToneSpan& t : tones) pure.add(t);
  std::vector<std::int16_t> expected(static_cast<std::size_t>(s1 - s0));
  pure.render(s0, std::span<std::int16_t>(expected));
  const auto diff = std::mismatch(expected.begin(), expected.end(), x.begin() + long(i0));
  if (diff.first != expected.end()) {
    return "sample " + std::to_string(diff.first - expected.begin()) + " differs";
  }
  // The same, measured: the frequencies of the long tones and the silence of the gaps.
  for (const ToneSpan& t : tones) {
    const auto b = i0 + static_cast<std::size_t>(sample_at(t.start) - s0);
    const auto e = i0 + static_cast<std::size_t>(sample_at(t.end) - s0);
    if (!audible(t.frequency)) {
      if (test::sound_extent(xs, b, e)) return std::to_string(t.frequency) + " Hz is heard";
    } else if (e - b > 2000) {
      const auto f = test::frequency_of(xs, b + 48, e - 48, kSampleRate);
      if (!f || std::fabs(*f - t.frequency) > t.frequency * 0.003) {
        return std::to_string(t.frequency) + " Hz measures " + std::to_string(f.value_or(0));
      }
    }
  }
  // Then silence: the tail of a period or so before the stream stopped.
  if (x.size() > extent->last + static_cast<std::size_t>(kSampleRate / 5)) {
    return "the stream ran on for " + std::to_string(x.size() - extent->last) + " frames";
  }
  return "";
}

TEST(AlsaOutput, FilePluginCapturesTheTimelineSampleForSample) {
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  TempDir dir;
  const auto capture = dir.path() / "capture.raw";
  const ModelClock clock;
  const std::vector<ToneSpan> tones = capture_timeline(clock);
  {
    SoundOutput out(clock, options_for(api, "file:FILE=" + capture.string() + ",FORMAT=raw"));
    ASSERT_TRUE(play(out, clock, tones));
    EXPECT_EQ(out.status_line(), "");
  }
  EXPECT_EQ(capture_mismatch(capture, tones), "");
}

// The program's own constructor, in a fresh process so that ALSA reads its configuration
// anew: the default device as a user's ~/.asoundrc routes it, and the override variable.
int capture_in_child(const std::filesystem::path& capture) {
  const ModelClock clock;
  const std::vector<ToneSpan> tones = capture_timeline(clock);
  {
    SoundOutput out(clock, sound_options(std::getenv("VELDO_AUDIO_DEVICE"), nullptr));
    if (!play(out, clock, tones)) {
      std::cerr << "the stream did not carry the timeline\n";
      return 1;
    }
  }
  const std::string wrong = capture_mismatch(capture, tones);
  if (wrong.empty()) return 0;
  std::cerr << wrong << "\n";
  return 1;
}

TEST(AlsaOutputDeathTest, DefaultDeviceFollowsTheUsersAlsaConfiguration) {
  SKIP_WITHOUT_ALSA(load_alsa().api);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir home;
  const auto capture = home.path() / "capture.raw";
  std::ofstream(home.path() / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \""
                                           << capture.string() << "\"\n  format \"raw\"\n}\n";
  EXPECT_EXIT(
      {
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("VELDO_AUDIO_DEVICE");
        std::exit(capture_in_child(capture));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AlsaOutputDeathTest, OverrideVariableNamesTheDeviceForTestsAndBenchmarks) {
  SKIP_WITHOUT_ALSA(load_alsa().api);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const auto capture = dir.path() / "capture.raw";
  EXPECT_EXIT(
      {
        const std::string device = "file:FILE=" + capture.string() + ",FORMAT=raw";
        setenv("VELDO_AUDIO_DEVICE", device.c_str(), 1);
        std::exit(capture_in_child(capture));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AlsaOutput, NullDeviceIsPacedByTheClockAndTheThreadSleepsWhenIdle) {
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  const ModelClock clock;
  SoundOutput out(clock, options_for(api, "null"));
  std::optional<std::string> tid;
  ASSERT_TRUE(wait_for([&] { return (tid = sound_thread_id()).has_value(); }, 2s));
  const Cycles start = clock.now() + Cycles{kCyclesPerSecond / 50};
  const auto queued = Clock::now();
  out.queue_tone({start, start + Cycles{kCyclesPerSecond * 3 / 2}, 1000});

  // The device takes every frame at once and reports no delay: the clock alone keeps the
  // stream from running away. The frames written stay between what the clock says has been
  // played since the stream started and that plus the buffer (half a second).
  double least = 1e9;
  double most = -1e9;
  const auto cpu_a = thread_cpu(*tid);
  const long switches_a = context_switches(*tid);
  for (auto t = queued + 100ms; t < clock.at(start) + 1500ms; t += 10ms) {
    std::this_thread::sleep_until(t);
    const double ahead =
        double(out.stats().frames_written) / kSampleRate - std::chrono::duration<double>(Clock::now() - queued).count();
    least = std::min(least, ahead);
    most = std::max(most, ahead);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - queued).count();
  const double cpu = std::chrono::duration<double>(thread_cpu(*tid) - cpu_a).count();
  std::cout << "null device: written ahead of the clock by " << least << " to " << most << " s; " << cpu * 1e3
            << " ms of sound-thread CPU and " << context_switches(*tid) - switches_a << " context switches in " << wall
            << " s\n";
  EXPECT_GE(least, -0.03);
  EXPECT_LE(most, 0.55);
  EXPECT_LT(cpu, 0.1 * wall);

  // Once the tone, the latency and the tail are over, the thread blocks: no wake-ups.
  std::this_thread::sleep_until(clock.at(start) + 1800ms);
  const long switches = context_switches(*tid);
  const std::int64_t frames = out.stats().frames_written;
  const auto cpu_idle = thread_cpu(*tid);
  std::this_thread::sleep_for(400ms);
  EXPECT_LE(context_switches(*tid) - switches, 1);
  EXPECT_EQ(out.stats().frames_written, frames);
  std::cout << "idle: " << context_switches(*tid) - switches << " context switches and "
            << (thread_cpu(*tid) - cpu_idle).count() << " ns of CPU in 400 ms\n";
  EXPECT_EQ(out.status_line(), "");
}

TEST(AlsaOutput, StopsPromptlyWithTonesStillQueued) {
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  const ModelClock clock;
  auto out = std::make_unique<SoundOutput>(clock, options_for(api, "null"));
  const Cycles start = clock.now();
  for (int k = 0; k < 100; ++k) {
    out->queue_tone({start + tone_steps(165 * k), start + tone_steps(165 * (k + 1)), 1100 + k});
  }
  std::this_thread::sleep_for(100ms);
  const auto before = Clock::now();
  out.reset();
  EXPECT_LT(Clock::now() - before, 500ms);
}

TEST(AlsaOutput, ADeviceWhoseOpenBlocksDoesNotHoldUpTheEnd) {
  // ALSA's file device writes to a pipe that nobody reads: its open waits for a reader.
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  TempDir dir;
  const std::filesystem::path fifo = dir.path() / "speaker";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ModelClock clock;
  SoundOptions options = options_for(api, "file:FILE=" + fifo.string() + ",FORMAT=raw");
  options.report_path = (dir.path() / "report.txt").string();
  auto out = std::make_unique<SoundOutput>(clock, std::move(options));
  out->queue_tone({clock.now() + tone_steps(10), clock.now() + tone_steps(175), 1100});
  std::this_thread::sleep_for(100ms);
  const auto before = Clock::now();
  out.reset();
  const auto took = Clock::now() - before;
  EXPECT_GE(took, SoundOutput::kStopLimit - 5ms);
  EXPECT_LT(took, SoundOutput::kStopLimit + 100ms);
  // The thread still waits in the open, so it has no report to give.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "report.txt"));
  // A reader comes: the thread left behind gets out of the open and ends by itself.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(reader, 0);
  std::this_thread::sleep_for(200ms);
  ::close(reader);
}

// ALSA's own error handler, as libasound has it when nobody has set one.
void restore_alsa_default_handler() {
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  void* sym = dlsym(lib, "snd_lib_error_set_handler");
  ASSERT_NE(sym, nullptr);
  int (*set_handler)(void*) = nullptr;
  std::memcpy(&set_handler, &sym, sizeof sym);
  set_handler(nullptr);
}

TEST(AlsaOutput, NothingReachesStderrWithoutASoundDevice) {
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  TempDir dir;
  const char* missing[] = {"veldo_no_such_device", "hw:97,0", "plughw:96"};

  // Control: with ALSA's default handler back, these names do make it complain, so the
  // check below can see a leak.
  {
    restore_alsa_default_handler();
    StderrCapture capture(dir.path() / "control.txt");
    PcmHandle* pcm = nullptr;
    for (const char* name : missing) EXPECT_LT(api->open(&pcm, name), 0);
    EXPECT_FALSE(capture.restore().empty());
    api = load_alsa().api;  // puts the quiet handler back
  }

  for (const char* name : missing) {
    SCOPED_TRACE(name);
    StderrCapture capture(dir.path() / "stderr.txt");
    std::string status;
    {
      const ModelClock clock;
      SoundOutput out(clock, options_for(api, name));
      out.queue_tone({clock.now(), clock.now() + tone_steps(165), 1100});
      ASSERT_TRUE(wait_for([&] { return out.stats().open_attempts >= 1; }, 5s));
      std::this_thread::sleep_for(50ms);
      status = out.status_line();
    }
    EXPECT_EQ(capture.restore(), "");
    EXPECT_EQ(status, "veldo: no sound device was available; the workout ran silently");
  }
}

TEST(SoundThread, TakesNoSignalsSoThatTheProgramThreadRunsEveryHandler) {
  const ModelClock clock;
  SoundOutput out(clock, {});
  std::optional<std::string> tid;
  ASSERT_TRUE(wait_for([&] { return (tid = sound_thread_id()).has_value(); }, 2s));
  std::ifstream in("/proc/self/task/" + *tid + "/status");
  unsigned long long blocked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
  }
  for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT}) {
    EXPECT_NE(blocked & (1ULL << (signo - 1)), 0u) << strsignal(signo);
  }
  // The thread that made it is left as it was.
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
}

TEST(AlsaOutput, MissingLibraryIsNamedAndSaidOnlyOnceAToneWasDue) {
  const LoadedAlsa none = load_alsa("libveldo-not-there.so.2");
  EXPECT_EQ(none.api, nullptr);
  EXPECT_EQ(none.problem, "libveldo-not-there.so.2 not found");
  const ModelClock clock;
  SoundOptions options;
  options.missing = std::string(kAlsaLibrary) + " not found";
  SoundOutput out(clock, options);
  EXPECT_EQ(out.status_line(), "");  // the user quit before any tone
  const Cycles later = clock.now() + Cycles{kCyclesPerSecond};
  out.queue_tone({later, later + tone_steps(33), 1100});
  EXPECT_EQ(out.status_line(), "");  // queued, not yet due
  out.queue_tone({later + tone_steps(33), later + tone_steps(66), 32000});
  std::this_thread::sleep_until(clock.at(later) + 1ms);
  EXPECT_EQ(out.status_line(), "veldo: libasound.so.2 not found; the workout ran silently");
  EXPECT_EQ(out.stats().open_attempts, 0);
}

TEST(AlsaOutput, NoDeviceIsSaidOnlyOnceAToneWasDue) {
  auto api = load_alsa().api;
  SKIP_WITHOUT_ALSA(api);
  const ModelClock clock;
  SoundOutput out(clock, options_for(api, "veldo_no_such_device"));
  // An inaudible gap is no tone to hear.
  out.queue_tone({clock.now(), clock.now() + tone_steps(99), 32000});
  ASSERT_TRUE(wait_for([&] { return out.stats().open_attempts >= 1; }, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(out.status_line(), "");
  const Cycles later = clock.now() + Cycles{kCyclesPerSecond / 5};
  out.queue_tone({later, later + tone_steps(33), 1100});
  EXPECT_EQ(out.status_line(), "");
  std::this_thread::sleep_until(clock.at(later) + 1ms);
  EXPECT_EQ(out.status_line(), "veldo: no sound device was available; the workout ran silently");
}

}  // namespace
}  // namespace veldo
