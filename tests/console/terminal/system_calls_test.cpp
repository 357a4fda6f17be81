// The bounded write of the way out: what a reader takes is written, a reader that takes
// nothing costs no more than the time given, and a descriptor's blocking mode is left as
// it was found.
#include "console/terminal/system_calls.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace veldo::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    read_end = p[0];
    write_end = p[1];
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
  std::string drain() const {
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = read(read_end, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
};

TEST(WriteWithin, WritesWhatTheReaderTakesAndGivesUpOnOneThatTakesNothing) {
  struct Case {
    const char* what;
    std::size_t size;
    bool non_blocking;  // as the descriptor was found
    bool all;
  };
  // A pipe holds 64 KiB.
  const Case cases[] = {
      {"a line, blocking descriptor", 60, false, true},
      {"a line, non-blocking descriptor", 60, true, true},
      {"more than the pipe holds, blocking", 200'000, false, false},
      {"more than the pipe holds, non-blocking", 200'000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe p;
    if (c.non_blocking) fcntl(p.write_end, F_SETFL, O_NONBLOCK);
    const int flags = fcntl(p.write_end, F_GETFL);
    const std::string data(c.size, 'x');
    const auto start = Clock::now();
    const bool all = write_within(SystemCalls::real(), p.write_end, data, start + 100ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(all, c.all);
    EXPECT_EQ(fcntl(p.write_end, F_GETFL), flags);
    // A full pipe waits for the whole time given and not much more; one with room not at all.
    if (c.all) {
      EXPECT_LT(took, 50ms);
      EXPECT_EQ(p.drain(), data);
    } else {
      EXPECT_GE(took, 100ms);
      EXPECT_LT(took, 300ms);
      const std::string got = p.drain();
      EXPECT_GT(got.size(), 0u);
      EXPECT_LT(got.size(), data.size());
    }
  }
}

TEST(WriteWithin, AClosedReaderOrDescriptorEndsTheWriteAtOnce) {
  Pipe p;
  close(p.read_end);
  p.read_end = open("/dev/null", O_RDONLY);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGPIPE, &ignore, &old);
  const auto start = Clock::now();
  EXPECT_FALSE(write_within(SystemCalls::real(), p.write_end, "line\n", start + 1s));
  EXPECT_FALSE(write_within(SystemCalls::real(), -1, "line\n", start + 1s));
  EXPECT_LT(Clock::now() - start, 100ms);
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(write_within(SystemCalls::real(), p.write_end, "", start)) << "nothing to write is written";
}

}  // namespace
}  // namespace veldo::terminal
