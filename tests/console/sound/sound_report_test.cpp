// The report file for the benchmarks: only plain paths are taken, and the file is made
// private and never reached through a symbolic link.
#include "console/sound/sound_report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "support/fake_pcm.hpp"

namespace veldo {
namespace {

TEST(SoundReport, TakesOnlyPlainPaths) {
  struct Case {
    const char* value;
    const char* path;
  };
  // Every character here is one the accepted paths use, so length alone can get this value
  // refused.
  const std::string too_long(4097, 'a');
  const Case cases[] = {
      {nullptr, ""},
      {"", ""},
      {"/tmp/veldo-sound.txt", "/tmp/veldo-sound.txt"},
      {"out/report_1.txt", "out/report_1.txt"},
      {"a..b", "a..b"},
      {"../report", ""},
      {"/tmp/../etc/report", ""},
      {"out/..", ""},
      {"/tmp/dir/", ""},
      {"/tmp/a b", ""},
      {"|cat", ""},
      {"$HOME/report", ""},
      {"~/report", ""},
      {"a;b", ""},
      {too_long.c_str(), ""},
  };
  for (const Case& c : cases) {
    // The message swaps in "(unset)" because streaming a null char pointer is undefined.
    EXPECT_EQ(sound_report_path(c.value), c.path) << (c.value ? c.value : "(unset)");
  }
}

TEST(SoundReport, WritesAPrivateFileAndRefusesALink) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir_template[] = "/tmp/veldo-report-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const std::string file = (dir / "report.txt").string();
  {
    // The old text is longer than the new report, so a write that failed to truncate would leave
    // its tail behind and fail the comparison below. The inner scope closes the stream first,
    // which flushes the text to disk.
    std::ofstream old(file);
    old << "an older and much longer report";
  }
  ASSERT_TRUE(write_sound_report(file, "tones_timed 3\n"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tones_timed 3\n");

  // This path does not exist yet, so the mode checked below comes from write_sound_report and not
  // from the ofstream that made the first file.
  const std::string fresh = (dir / "fresh.txt").string();
  ASSERT_TRUE(write_sound_report(fresh, "x\n"));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string link = (dir / "link.txt").string();
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(write_sound_report(link, "through the link\n"));
  std::ifstream again(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "tones_timed 3\n");
  std::filesystem::remove_all(dir);
}

TEST(SoundReport, SummarisesTheWriterInTheLinesTheBenchmarksRead) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  Clock::time_point now = Clock::time_point{} + 1h;
  // The fake device holds the address of now, so moving now in the loop below moves the device's
  // time too.
  auto pcm = std::make_shared<test::FakePcm>(&now);
  pcm->buffer_frames = 24000;
  pcm->period_frames = 6000;
  const ModelClock clock{now};
  PcmWriter writer(clock, pcm, "fake");
  const Cycles start{kCyclesPerSecond / 5};
  const ToneSpan beeps[] = {{start, start + tone_steps(165), 1100},
                            {start + tone_steps(165), start + tone_steps(264), 32000}};
  // The tones are handed over in the first call, and later calls pass an empty span so that none
  // is queued twice. The loop stops when the writer asks for no wake-up, or for one 2 s or more
  // after the epoch.
  for (std::optional<Clock::time_point> wake = writer.service(now, beeps); wake && *wake < clock.epoch + 2s;
       wake = writer.service(now, {})) {
    now = *wake;
  }

  std::map<std::string, std::string> lines;
  std::istringstream in(format_sound_report(writer, clock));
  for (std::string key, value; in >> key >> value;) {
    EXPECT_TRUE(lines.emplace(key, value).second) << key << " twice";
  }
  for (const char* key : {"model_epoch_monotonic_ns", "configured_latency_us", "period_frames", "buffer_frames",
                          "lead_frames", "low_water_frames", "tones_timed", "tones_cut", "latency_min_us",
                          "latency_mean_us", "latency_p50_us", "latency_p99_us", "latency_max_us", "frames_written",
                          "write_calls", "wakes", "recoveries", "failures", "runs_unplaced"}) {
    ASSERT_TRUE(lines.count(key)) << key;
    // A sign, a decimal point or a unit would fail here.
    EXPECT_EQ(lines[key].find_first_not_of("0123456789"), std::string::npos) << key << " " << lines[key];
  }
  EXPECT_EQ(lines["device"], "fake");
  EXPECT_EQ(lines["configured_latency_us"], "30000");
  EXPECT_EQ(lines["buffer_frames"], "24000");
  EXPECT_EQ(lines["tones_timed"], "1");  // the gap is no tone to hear
  EXPECT_EQ(lines["tones_cut"], "0");
  // One frame at 48 kHz lasts about 20.8 us, so the tolerance is just over one frame.
  EXPECT_NEAR(std::stod(lines["latency_mean_us"]), 30000, 25);
  EXPECT_EQ(lines["failures"], "0");
  EXPECT_EQ(lines["runs_unplaced"], "0");  // a device that keeps time needs no placing
}

}  // namespace
}  // namespace veldo
