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
#include <string>

namespace veldo {
namespace {

TEST(SoundReport, TakesOnlyPlainPaths) {
  struct Case {
    const char* value;
    const char* path;
  };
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
    EXPECT_EQ(sound_report_path(c.value), c.path) << (c.value ? c.value : "(unset)");
  }
}

TEST(SoundReport, WritesAPrivateFileAndRefusesALink) {
  char dir_template[] = "/tmp/veldo-report-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const std::string file = (dir / "report.txt").string();
  {
    std::ofstream old(file);
    old << "an older and much longer report";
  }
  ASSERT_TRUE(write_sound_report(file, "tones_timed 3\n"));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tones_timed 3\n");

  const std::string fresh = (dir / "fresh.txt").string();
  ASSERT_TRUE(write_sound_report(fresh, "x\n"));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string link = (dir / "link.txt").string();
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(write_sound_report(link, "through the link\n"));
  std::ifstream again(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "tones_timed 3\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veldo
