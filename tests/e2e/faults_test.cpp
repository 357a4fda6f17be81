// The built program under faults: the signals that end it, the terminal going away, the
// end of its input and a resize below the size it needs, each in the middle of a workout.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_session.hpp"
#include "support/temp_dir.hpp"
#include "workout_watch.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sound thread runs through ALSA's null device, so that it is writing when the fault
// comes.
Launch with_null_sound() {
  Launch l;
  l.env.emplace_back("VELDO_AUDIO_DEVICE", "null");
  return l;
}

std::size_t threads_of(pid_t pid) {
  std::size_t n = 0;
  std::error_code e;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", e);
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// Starts the custom defaults' workout and waits for its first count, while the set-number
// beep sounds.
void start_countdown(ProgramSession& p) {
  std::string why;
  ASSERT_TRUE(p.open_custom_settings(&why)) << why;
  p.pty().type(" ");
  ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return countdown_up(vt) && glyph_on(vt, 7, 25) == 9; }))
      << p.pty().row_text(2);
  // The program thread and the sound thread; and the search for leftovers finds the
  // program while it runs.
  EXPECT_GE(threads_of(p.pid()), 2u);
  EXPECT_EQ(leftovers_of(p.pid()), std::vector<pid_t>{p.pid()});
}

bool given_back(const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }

TEST(Faults, EndingSignalsEndTheWorkoutWithinAQuarterSecondAndGiveTheTerminalBack) {
  for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signo));
    ProgramSession p(with_null_sound());
    start_countdown(p);
    if (HasFatalFailure()) return;
    if (!p.ends_by_signal(signo, 250ms)) return;
    EXPECT_TRUE(p.wait_screen(given_back));
    EXPECT_TRUE(p.pty().wait_for_written("\x1b[?2004l"));  // bracketed paste off
    EXPECT_EQ(p.err(), "");
    EXPECT_EQ(leftovers_of(p.pid()), std::vector<pid_t>{});
  }
}

TEST(Faults, TerminalClosedEndsTheProgramWithinASecond) {
  // The terminal window closes: the kernel hangs up the pty, sends SIGHUP to the session
  // and ends its input, whichever the program notices first.
  ProgramSession p(with_null_sound());
  start_countdown(p);
  if (HasFatalFailure()) return;
  const auto closed = Clock::now();
  p.pty().hang_up();
  const std::optional<int> status = p.wait_for_exit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second later";
  EXPECT_LT(Clock::now() - closed, 1s);
  EXPECT_TRUE(*status == 128 + SIGHUP || *status == 1) << *status;
  const std::string err = p.err();
  EXPECT_TRUE(err.empty() || err.find('\n') == err.size() - 1) << err;
  EXPECT_EQ(leftovers_of(p.pid()), std::vector<pid_t>{});
}

// Gone, or a zombie that only waits for its parent to collect it.
bool process_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(Faults, TmuxKillPaneEndsTheProgramWithinASecond) {
  if (!output_of("command -v tmux")) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  // A server of its own, on a socket in the test's folder, without the user's settings.
  const std::string tmux = "env -u TMUX tmux -S " + (dir.path() / "tmux.sock").string() + " -f /dev/null ";
  ASSERT_TRUE(output_of(tmux + "new-session -d -s veldo -x 80 -y 25 'exec env VELDO_AUDIO_DEVICE=null " +
                        std::string(VELDO_BINARY) + "'"));
  struct ServerEnd {
    std::string tmux;
    ~ServerEnd() { (void)output_of(tmux + "kill-server 2>/dev/null"); }
  } server_end{tmux};
  const std::optional<std::string> pane_pid = output_of(tmux + "display -p -t veldo '#{pane_pid}'");
  ASSERT_TRUE(pane_pid.has_value());
  const pid_t pid = static_cast<pid_t>(std::stol(*pane_pid));
  // The program is up once its title shows.
  const auto deadline = Clock::now() + kScreenDeadline;
  while (Clock::now() < deadline &&
         output_of(tmux + "capture-pane -p -t veldo").value_or("").find("EXERCISE") == std::string::npos) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(output_of(tmux + "capture-pane -p -t veldo").value_or("").find("EXERCISE"), std::string::npos);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + *pane_pid + "/exe"), std::filesystem::canonical(VELDO_BINARY));
  const auto killed = Clock::now();
  ASSERT_TRUE(output_of(tmux + "kill-pane -t veldo"));
  while (!process_ended(pid) && Clock::now() - killed < 2s) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(process_ended(pid));
  EXPECT_LT(Clock::now() - killed, 1s);
  EXPECT_EQ(leftovers_of(pid), std::vector<pid_t>{});
}

TEST(Faults, EndOfInputEndsWithOneLineAndTheScreenGivenBack) {
  // The keys come from a terminal of their own, which is not the controlling one: when it
  // goes away the program sees only the end of its input, while the screen it draws on stays.
  PtyTerminal keyboard(80, 25, Answers::Silent);
  Launch l = with_null_sound();
  l.input = keyboard.slave();
  ProgramSession p(l);
  ASSERT_TRUE(p.full_screen_up());
  // The quit-key query goes unanswered on this input; the program starts once it gives up.
  ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.cell(19, 32).glyph == U'A'; }));
  const auto closed = Clock::now();
  keyboard.hang_up();
  const std::optional<int> status = p.wait_for_exit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second later";
  EXPECT_LT(Clock::now() - closed, 1s);
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(p.err(), "veldo: the terminal closed its input\n");
  EXPECT_TRUE(p.wait_screen(given_back));
  EXPECT_TRUE(same_modes(p.modes(), p.modes_before()));
  EXPECT_EQ(leftovers_of(p.pid()), std::vector<pid_t>{});
}

TEST(Faults, ResizeBelowTheSizeDuringTheCountdownLosesNoCount) {
  ProgramSession p(with_null_sound());
  std::string why;
  ASSERT_TRUE(p.open_custom_settings(&why)) << why;
  p.pty().type(" ");  // the defaults: 3 sets of 10 repetitions
  bool notice = false;
  bool repainted = false;
  const CountdownTimes seen = watch_countdown(
      p, [](const VtermScreen& vt) { return vt.row_text(2, 22, 25) == " SET  1 of  3  - 10 REPS "; },
      [&](int count) {
        if (count != 7) return;
        // Too small: a notice of the size needed, while the counts go on.
        p.pty().resize(60, 20);
        notice = p.wait_screen([](const VtermScreen& vt) {
          return vt.row_text(1).find("needs a terminal of 80 x 25") != std::string::npos && !countdown_up(vt);
        });
        // Large enough again: the countdown is drawn anew.
        p.pty().resize(80, 25);
        repainted = p.wait_screen(countdown_up);
      });
  EXPECT_TRUE(notice) << p.pty().row_text(1);
  EXPECT_TRUE(repainted) << p.pty().row_text(2);
  // Every count shown, and the exercise phase on time.
  expect_countdown_times(seen, 60ms);
  if (seen.count_seen[9] && seen.exercise) {
    const Seconds from_start = *seen.exercise - *seen.count_seen[9];
    EXPECT_GE(from_start.count(), Seconds(ticks(188) - 300ms).count()) << ms(from_start);
    EXPECT_LE(from_start.count(), Seconds(ticks(189) + 300ms).count()) << ms(from_start);
  }
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace veldo::test
