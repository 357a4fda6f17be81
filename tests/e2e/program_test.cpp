// The shipped program end to end: in a pseudo-terminal behind libvterm, keys sent as the
// bytes a terminal sends, the screen read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "program_session.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

// --help, --version and the arguments are command_line_test.cpp's rows; here, where there
// is no terminal to run on.

TEST(Program, WrongUseEndsWithStatus2AndOneLine) {
  const int null = open("/dev/null", O_RDONLY);
  enum class End { Pipe, Terminal };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    End in, out;
  };
  const Case cases[] = {
      {"neither end a terminal", {}, End::Pipe, End::Pipe},
      {"output not a terminal", {}, End::Terminal, End::Pipe},
      {"input not a terminal", {}, End::Pipe, End::Terminal},
  };
  for (const Case& c : cases) {
    PtyTerminal pty(80, 25, Answers::Plain);
    termios before{};
    tcgetattr(pty.slave(), &before);
    const Finished f =
        run_piped(c.args, c.in == End::Terminal ? pty.slave() : null, c.out == End::Terminal ? pty.slave() : -1);
    EXPECT_EQ(f.status, 2) << c.what;
    EXPECT_EQ(f.out, "") << c.what;
    ASSERT_FALSE(f.err.empty()) << c.what;
    EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << c.what << ": " << f.err;
    // The terminal was left alone: its modes as they were, and nothing written to it
    // before a marker written now.
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_TRUE(same_modes(before, after)) << c.what;
    ASSERT_EQ(write(pty.slave(), "end", 3), 3);
    ASSERT_TRUE(pty.wait_for_written("end")) << c.what;
    EXPECT_EQ(pty.written().rfind("end", 0), 0u) << c.what << ": " << pty.written();
  }
  close(null);
}

TEST(Program, EndsAtTheQuitPromptAndGivesTheTerminalBack) {
  ProgramSession p;
  ASSERT_TRUE(p.full_screen_up());
  // F1 (ESC O P, as xterm sends it) while the quit trap is on runs the quit handler, and
  // leads on to the preset selection; there the trap is off, so F1 reads as "\", which
  // leads to the quit prompt, where one more "\" ends the program. When a press lands
  // depends on how far the program has got, so F1 is pressed until it has ended.
  std::optional<int> status;
  for (int presses = 0; presses < 50 && !status; ++presses) {
    p.pty().type("\x1bOP");
    status = p.wait_for_exit(200ms);
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(same_modes(p.modes(), p.modes_before()));
  EXPECT_TRUE(p.pty().wait_for([](const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }));
}

TEST(Program, KeysAsTerminalsSendThemLeadThroughTheScreens) {
  ProgramSession p;
  std::string why;
  EXPECT_TRUE(p.open_custom_settings(&why)) << why;
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

TEST(Program, ShowsTheTitleScreenOnRed) {
  ProgramSession p;
  ASSERT_TRUE(p.pty().wait_for([](const VtermScreen& vt) {
    const auto a = vt.cell(19, 32);
    const auto n = vt.cell(19, 33);
    return a.glyph == U'A' && n.glyph == U'N' && a.bg == VtermColour{VtermColour::Kind::Indexed, 1};
  })) << p.pty().row_text(19);
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace veldo::test
