// The built program under a real shell with job control, as a user runs it: Ctrl+Z and
// SIGTSTP stop it with the terminal given back, `fg` brings the screen and every mode back
// with no count lost; started with a standard stream closed, it still ends on SIGTERM and
// follows resizes; a terminal that stops reading does not stop SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "program_session.hpp"
#include "support/temp_dir.hpp"
#include "workout_watch.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process's state letter from /proc: R, S, T (stopped), Z; 0 when it is gone.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kScreenDeadline) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// dash with job control on a pty that is its controlling terminal, as a terminal window
// starts a shell; the terminal speaks the kitty keyboard protocol.
class Shell {
 public:
  explicit Shell(int columns = 80, int rows = 25) : pty_(columns, rows, Answers::Kitty) {
    // The test's own environment (its locale among it), with a plain prompt and no startup file.
    std::vector<std::string> env = {"PS1=$ ", "TERM=xterm-256color"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("PS1=") && !entry.starts_with("TERM=") && !entry.starts_with("ENV=") &&
          !entry.starts_with("COLORTERM=") && !entry.starts_with("TMUX=")) {
        env.emplace_back(entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(pty_.slave(), TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) dup2(pty_.slave(), fd);
      syscall(SYS_close_range, 3U, ~0U, 0U);
      char* const argv[] = {const_cast<char*>("dash"), const_cast<char*>("-i"), nullptr};
      execve("/usr/bin/dash", argv, envp.data());
      _exit(127);
    }
  }
  ~Shell() {
    if (const pid_t p = program(); p > 0) kill(p, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  PtyTerminal& pty() { return pty_; }
  termios modes() const {
    termios t{};
    tcgetattr(pty_.slave(), &t);
    return t;
  }
  bool prompt() {
    return pty_.wait_for([](const VtermScreen& vt) { return !vt.alternate_screen() && screen_has(vt, "$ "); });
  }
  // Types a command line (the shell's own echo of it is on the screen too).
  void run(const std::string& line) { pty_.type(line + "\r"); }
  // The program the shell started, or -1.
  pid_t program() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
  }
  pid_t wait_for_program() {
    pid_t p = -1;
    wait_until([&] { return (p = program()) > 0 && state_of(p) != 0; });
    return p;
  }
  // A line the shell printed, such as "status=143".
  bool shows(const std::string& text) {
    return pty_.wait_for([&](const VtermScreen& vt) { return !vt.alternate_screen() && screen_has(vt, text); });
  }
  // SIGTERM ends the program within a quarter of a second; the shell sees status 143 and
  // has its terminal's modes as `before`.
  void expect_sigterm_ends(pid_t program, const termios& before) {
    kill(program, SIGTERM);
    const bool ended = wait_until([&] { return state_of(program) == 0 || state_of(program) == 'Z'; }, 250ms);
    ASSERT_TRUE(ended) << "SIGTERM did not end it";
    run("echo status=$?");
    EXPECT_TRUE(shows("status=143")) << pty_.row_text(1);
    EXPECT_TRUE(same_modes(modes(), before));
  }

 private:
  PtyTerminal pty_;
  pid_t pid_ = -1;
};

std::string veldo_command(const std::string& redirections = "") {
  return std::string("VELDO_AUDIO_DEVICE=null ") + VELDO_BINARY + redirections;
}

// Starts the program from the shell's prompt and takes it to the custom screen: its pid, or
// -1 and why not.
pid_t start_on_custom_screen(Shell& shell, std::string* why) {
  shell.run(veldo_command());
  const pid_t pid = shell.wait_for_program();
  if (pid <= 0) {
    *why = "the program did not start";
    return -1;
  }
  return open_custom_settings(shell.pty(), why) ? pid : -1;
}

// The title's banner, in bright white, has a cell of its own there (a full block, or a
// blank in its colour).
bool banner_at(const VtermScreen& vt, int row, int column) {
  return solid_colour(vt.cell(row, column)) == expected_colour(terminal::ColorMode::Ansi16, 15);
}

bool given_back(const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(JobControl, AStopDuringTheCountdownGivesTheShellItsTerminalAndFgBringsItAllBack) {
  struct Case {
    const char* what;
    bool typed;
  };
  for (const Case& c : {Case{"Ctrl+Z", true}, Case{"SIGTSTP from outside", false}}) {
    SCOPED_TRACE(c.what);
    Shell shell;
    ASSERT_TRUE(shell.prompt()) << shell.pty().row_text(1);
    const termios before = shell.modes();
    std::string why;
    const pid_t pid = start_on_custom_screen(shell, &why);
    ASSERT_GT(pid, 0) << why;
    shell.pty().type(" ");
    ASSERT_TRUE(shell.pty().wait_for([](const VtermScreen& vt) {
      return countdown_up(vt) && glyph_on(vt, 7, 25) == 6;
    })) << shell.pty().row_text(2);
    ASSERT_TRUE(shell.pty().written().find("\x1b[>27u") != std::string::npos);

    if (c.typed) {
      shell.pty().type("\x1a");
    } else {
      kill(pid, SIGTSTP);
    }
    ASSERT_TRUE(wait_until([&] { return state_of(pid) == 'T'; })) << state_of(pid);
    const std::size_t stopped_at = shell.pty().written().size();
    // The shell's terminal as it was: its modes, the main screen, the cursor, autowrap.
    EXPECT_TRUE(shell.pty().wait_for(given_back));
    EXPECT_TRUE(same_modes(shell.modes(), before));
    const std::string until_stop = shell.pty().written();
    EXPECT_GT(until_stop.rfind("\x1b[<u"), until_stop.rfind("\x1b[>27u"));
    EXPECT_GT(until_stop.rfind("\x1b[?7h"), until_stop.rfind("\x1b[?7l"));
    EXPECT_GT(until_stop.rfind("\x1b[?2004l"), until_stop.rfind("\x1b[?2004h"));
    // A line longer than the row goes on at the start of the next one.
    EXPECT_TRUE(shell.shows("Stopped"));
    shell.run("echo " + std::string(100, 'x') + " >/dev/null; echo " + std::string(100, 'y'));
    EXPECT_TRUE(shell.pty().wait_for([](const VtermScreen& vt) {
      for (int r = 2; r <= vt.rows(); ++r) {
        // The output, after a prompt that may have come late on its row.
        const std::string above = vt.row_text(r - 1);
        const std::string row = vt.row_text(r);
        const std::size_t wrapped = row.find_first_not_of('y');
        if (above.ends_with(std::string(78, 'y')) && wrapped >= 20 && wrapped <= 22 &&
            row.find_first_not_of(' ', wrapped) == std::string::npos) {
          return true;
        }
      }
      return false;
    })) << "a long line is not wrapped:\n"
        << shell.pty().with_screen([](const VtermScreen& vt) {
             std::string rows;
             for (int r = 1; r <= vt.rows(); ++r) rows += vt.row_text(r) + "|\n";
             return rows;
           });

    // Stopped for more than two counts: their firings merge into one, delivered at once.
    std::this_thread::sleep_for(2500ms);
    const auto continued = Clock::now();
    shell.run("fg");
    // The screen again, the count that fell due meanwhile at once, and none of them lost.
    std::optional<Clock::time_point> five;
    std::optional<Clock::time_point> four;
    int first_after = 0;
    wait_until([&] {
      const int g = shell.pty().with_screen(
          [](const VtermScreen& vt) { return vt.alternate_screen() && countdown_up(vt) ? glyph_on(vt, 7, 25) : 0; });
      if (g != 0 && g != 6 && first_after == 0) first_after = g;
      if (g == 5 && !five) five = Clock::now();
      if (g == 4 && !four) four = Clock::now();
      return four.has_value() || (g != 0 && g < 4);
    });
    EXPECT_EQ(first_after, 5);
    ASSERT_TRUE(five && four);
    EXPECT_LT(*five - continued, 500ms);
    // The next count a count's length later: 18 or 19 ticks.
    EXPECT_GT(*four - *five, ticks(18) - 150ms);
    EXPECT_LT(*four - *five, ticks(19) + 150ms);
    const std::string after = shell.pty().written().substr(stopped_at);
    EXPECT_EQ(count_of(after, "\x1b[>27u"), 1u);  // the keyboard flags, pushed again once
    EXPECT_EQ(count_of(after, "\x1b[?1049h"), 1u);
    EXPECT_TRUE(shell.pty().wait_for([](const VtermScreen& vt) { return !vt.cursor_visible(); }));

    shell.expect_sigterm_ends(pid, before);
  }
}

// Continued while the shell has the terminal: by `bg`, or by the SIGCONT that a shell's
// `kill` (bash's) sends a stopped job after its SIGTERM. The terminal stays the shell's: the
// program stops again until `fg`, or ends by the signal at once.
TEST(JobControl, ContinuedInTheBackgroundItLeavesTheTerminalAloneAndEndsOnSigterm) {
  struct Case {
    const char* what;
    bool sigterm;
  };
  for (const Case& c : {Case{"bg", false}, Case{"kill, as bash sends it", true}}) {
    SCOPED_TRACE(c.what);
    Shell shell;
    ASSERT_TRUE(shell.prompt()) << shell.pty().row_text(1);
    const termios before = shell.modes();
    std::string why;
    const pid_t pid = start_on_custom_screen(shell, &why);
    ASSERT_GT(pid, 0) << why;
    shell.pty().type("\x1a");
    ASSERT_TRUE(wait_until([&] { return state_of(pid) == 'T'; })) << state_of(pid);
    ASSERT_TRUE(shell.shows("Stopped"));
    const std::size_t stopped_at = shell.pty().written().size();
    if (c.sigterm) {
      kill(pid, SIGTERM);
      kill(pid, SIGCONT);
      EXPECT_TRUE(wait_until([&] { return state_of(pid) == 0 || state_of(pid) == 'Z'; }, 250ms))
          << "still " << state_of(pid);
    } else {
      shell.run("bg");
      // Running again for a moment, then stopped again without drawing.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(state_of(pid), 'T');
    }
    const std::string after = shell.pty().written().substr(stopped_at);
    EXPECT_EQ(after.find("\x1b[?1049h"), std::string::npos) << "drew over the shell";
    EXPECT_TRUE(same_modes(shell.modes(), before));
    if (!c.sigterm) {
      shell.run("fg");
      EXPECT_TRUE(shell.pty().wait_for([](const VtermScreen& vt) { return screen_has(vt, "Increases"); }));
      shell.expect_sigterm_ends(pid, before);
    }
  }
}

TEST(ClosedStreams, EachClosedStandardStreamIsHandled) {
  struct Case {
    const char* redirection;
    bool runs;  // without 0 or 1 there is no terminal to run on
  };
  for (const Case& c : {Case{" 0<&-", false}, Case{" 1>&-", false}, Case{" 2>&-", true}}) {
    SCOPED_TRACE(c.redirection);
    Shell shell;
    ASSERT_TRUE(shell.prompt());
    const termios before = shell.modes();
    if (!c.runs) {
      shell.run(veldo_command(c.redirection) + "; echo status=$?");
      EXPECT_TRUE(shell.shows("status=2")) << shell.pty().row_text(1);
      EXPECT_TRUE(shell.shows("veldo: needs a terminal on standard input and output"));
      continue;
    }
    shell.run(veldo_command(c.redirection));
    const pid_t pid = shell.wait_for_program();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        shell.pty().wait_for([](const VtermScreen& vt) { return vt.alternate_screen() && banner_at(vt, 9, 11); }));
    // A resize re-centres: the title's banner moves with the screen.
    shell.pty().resize(100, 31);
    EXPECT_TRUE(shell.pty().wait_for([](const VtermScreen& vt) { return banner_at(vt, 9 + 3, 11 + 10); }));
    shell.expect_sigterm_ends(pid, before);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's build needs about a second to end beside a thread held in a device call.
constexpr std::chrono::milliseconds kHungDeviceEnd{1500};
#else
constexpr std::chrono::milliseconds kHungDeviceEnd{250};
#endif

TEST(StalledTerminal, AnEndingSignalEndsTheProgramWithinAQuarterSecondWhileTheTerminalReadsNothing) {
  // A sound device whose open never returns, as well: ALSA's file device on a pipe nobody
  // reads. Its wait and the terminal's must not add up.
  TempDir dir;
  const std::filesystem::path fifo = dir.path() / "speaker";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string hung_device = "file:FILE=" + fifo.string() + ",FORMAT=raw";
  struct Case {
    int signo;
    bool errors_to_terminal;  // as in a terminal window: the lines after the end go there too
    std::string device;       // missing: "no sound device was available" is due after the end
    std::chrono::milliseconds within = 250ms;
  };
  const Case cases[] = {
      {SIGTERM, false, "null"},
      {SIGTERM, true, "veldo_no_such_device"},
      {SIGHUP, true, "veldo_no_such_device"},
      {SIGINT, true, "veldo_no_such_device"},
      {SIGQUIT, true, "veldo_no_such_device"},
      {SIGTERM, true, hung_device, kHungDeviceEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signo)) + (c.errors_to_terminal ? ", stderr on the terminal" : "") +
                 ", sound: " + c.device);
    Launch l;
    l.env.emplace_back("VELDO_AUDIO_DEVICE", c.device);
    l.errors_to_terminal = c.errors_to_terminal;
    ProgramSession p(l);
    std::string why;
    ASSERT_TRUE(p.open_custom_settings(&why)) << why;
    p.pty().type(" ");
    ASSERT_TRUE(p.wait_screen(countdown_up));
    p.stall_terminal();
    p.ends_by_signal(c.signo, c.within);
    p.pty().start_reading();
  }
}

}  // namespace
}  // namespace veldo::test
