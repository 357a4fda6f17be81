// A crash gives the terminal back: the main screen, the cursor, autowrap, the shell's
// modes and file flags, and stderr for the crash's own words; then the crash goes on as
// it would have. In a pty behind libvterm, with a test program that crashes on a key.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "program_session.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

// A sanitizer takes the crash over once the terminal is given back: it reports and exits.
// SIGSEGV it keeps to itself, before any handler of the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(Crash, EveryCrashGivesTheTerminalBackAndEndsAsItWould) {
  struct Case {
    const char* how;
    int signo;
  };
  const Case cases[] = {
      {"segv", SIGSEGV}, {"bus", SIGBUS}, {"abort", SIGABRT}, {"terminate", SIGABRT}, {"segv-in-thread", SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Launch l;
    l.program = VELDO_CRASH_PROBE;
    l.args = {c.how};
    ProgramSession p(l);
    ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) {
      return vt.alternate_screen() && vt.row_text(1).starts_with("ready to crash");
    })) << p.pty().row_text(1);
    const int flags = fcntl(p.pty().slave(), F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0) << "the program's own flag, to be given back";
    p.pty().type("x");
    const std::optional<int> status = p.wait_for_exit(kScreenDeadline);
    ASSERT_TRUE(status.has_value()) << "still running";
    if (!kSanitized) {
      EXPECT_EQ(p.ending_signal(), c.signo) << "status " << *status;
    } else {
      EXPECT_TRUE(p.ending_signal() != 0 || *status != 0);
      if (c.signo == SIGSEGV) continue;
    }
    EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }));
    const std::string written = p.pty().written();
    EXPECT_GT(written.rfind("\x1b[?7h"), written.rfind("\x1b[?7l")) << "autowrap on again";
    EXPECT_GT(written.rfind("\x1b[?2004l"), written.rfind("\x1b[?2004h"));
    EXPECT_TRUE(same_modes(p.modes(), p.modes_before()));
    EXPECT_EQ(fcntl(p.pty().slave(), F_GETFL) & O_NONBLOCK, 0);
    if (std::string_view(c.how) == "terminate") {
      // The C++ runtime's own word on it, on the real stderr.
      EXPECT_NE(p.err().find("terminate called"), std::string::npos) << p.err();
    }
  }
}

}  // namespace
}  // namespace veldo::test
