// The shipped program end to end: in a pseudo-terminal behind libvterm, keys sent as the
// bytes a terminal sends, the screen read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/cp437.hpp"
#include "pty_terminal.hpp"

namespace veldo::testing {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Waits for the child to end, at most ten seconds; nullopt if it did not.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

struct Finished {
  int status = -1;  // the exit status, or -1 when killed
  std::string out;
  std::string err;
};

// Runs the program with pipes for standard output and error and `input` as its input.
Finished run_piped(const std::vector<std::string>& args, int input) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv{const_cast<char*>(VELDO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELDO_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Finished f;
  f.out = read_all(out[0]);
  f.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  const auto status = wait_exit(pid);
  f.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return f;
}

// The program on a pseudo-terminal, as a terminal window would start it.
class Program {
 public:
  explicit Program(int columns = 80, int rows = 25) : pty_(columns, rows, Answers::Plain) {
    before_ = modes();
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(pty_.slave(), TIOCSCTTY, 0);
      dup2(pty_.slave(), 0);
      dup2(pty_.slave(), 1);
      dup2(err[1], 2);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      execl(VELDO_BINARY, VELDO_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(err_);
  }

  PtyTerminal& pty() { return pty_; }
  pid_t pid() const { return pid_; }
  termios modes() const {
    termios t{};
    tcgetattr(pty_.slave(), &t);
    return t;
  }
  const termios& modes_before() const { return before_; }
  // The exit status, or -1 when it was killed or did not end.
  int wait() {
    const auto s = wait_exit(pid_);
    ended_ = true;
    return s && WIFEXITED(*s) ? WEXITSTATUS(*s) : -1;
  }
  // The exit status once it has ended within `timeout`; nullopt while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int s = 0;
      if (waitpid(pid_, &s, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool full_screen_up() {
    return pty_.wait_for([](const VtermScreen& vt) { return vt.alternate_screen(); });
  }

 private:
  PtyTerminal pty_;
  termios before_{};
  pid_t pid_ = -1;
  int err_ = -1;
  bool ended_ = false;
};

TEST(Program, HelpAndVersionPrintAndEndWithZero) {
  const int null = open("/dev/null", O_RDONLY);
  const Finished help = run_piped({"--help"}, null);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: veldo"), std::string::npos) << help.out;
  const Finished version = run_piped({"--version"}, null);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("veldo 1.0", 0), 0u) << version.out;
  close(null);
}

TEST(Program, WrongUseEndsWithStatus2AndOneLine) {
  const int null = open("/dev/null", O_RDONLY);
  struct Case { const char* what; std::vector<std::string> args; };
  const Case cases[] = {
      {"unknown option", {"--loud"}},
      {"two arguments", {"--help", "--version"}},
      {"not a terminal", {}},  // standard input is /dev/null, output a pipe
  };
  for (const Case& c : cases) {
    const Finished f = run_piped(c.args, null);
    EXPECT_EQ(f.status, 2) << c.what;
    EXPECT_EQ(f.out, "") << c.what;
    ASSERT_FALSE(f.err.empty()) << c.what;
    EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << c.what << ": " << f.err;
  }
  close(null);
}

TEST(Program, EndsAtTheQuitPromptAndGivesTheTerminalBack) {
  Program p;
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

TEST(Program, TermAndHangUpSignalsGiveTheTerminalBack) {
  for (const int signo : {SIGTERM, SIGHUP}) {
    Program p;
    ASSERT_TRUE(p.full_screen_up()) << signo;
    kill(p.pid(), signo);
    EXPECT_EQ(p.wait(), 128 + signo) << signo;
    EXPECT_TRUE(same_modes(p.modes(), p.modes_before())) << signo;
    EXPECT_TRUE(p.pty().wait_for([](const VtermScreen& vt) { return !vt.alternate_screen(); })) << signo;
    EXPECT_TRUE(p.pty().wait_for_written("\x1b[?2004l")) << signo;
  }
}

bool screen_has(const VtermScreen& vt, std::string_view text) {
  for (int r = 1; r <= vt.rows(); ++r) {
    if (vt.row_text(r).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Program, KeysAsTerminalsSendThemLeadThroughTheScreens) {
  Program p;
  ASSERT_TRUE(p.full_screen_up());
  // F1 as xterm sends it skips the title and the introduction.
  p.pty().type("\x1bOP");
  ASSERT_TRUE(p.pty().wait_for([](const VtermScreen& vt) { return vt.row_text(1).starts_with("Pre-set Choices"); }))
      << p.pty().row_text(1);
  // A lone Esc, decided by its timeout, opens the custom settings.
  p.pty().type("\x1b");
  EXPECT_TRUE(p.pty().wait_for([](const VtermScreen& vt) { return screen_has(vt, "Increases"); }))
      << p.pty().row_text(1);
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

TEST(Program, ShowsTheTitleScreenOnRed) {
  Program p;
  ASSERT_TRUE(p.pty().wait_for([](const VtermScreen& vt) {
    const auto a = vt.cell(19, 32);
    const auto n = vt.cell(19, 33);
    return a.glyph == U'A' && n.glyph == U'N' && a.bg == VtermColour{VtermColour::Kind::Indexed, 1};
  })) << p.pty().row_text(19);
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace veldo::testing
