/*
 * Starts the built program as a child process, on pipes or on a pseudo-terminal, and watches its
 * output, screen, exit status and leftover processes. Both ways of starting it prepare an
 * ExecImage, fork, redirect descriptors 0 to 2 in the child and exec. A ProgramSession owns the
 * child's pid and the read end of its stderr pipe, and notes in ended_ that the child has been
 * collected, which its destructor relies on. Screen steps wait until the emulator shows the
 * expected state, since the program draws at its own pace.
 */
#include "program_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "elements/digit_font.hpp"
#include "support/screen_match.hpp"

extern char** environ;

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

// Waits for the child to end; kills it when it has not within `timeout`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout = kScreenDeadline) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // Blocks, but only until SIGKILL has taken effect; without it the child would stay behind as
      // a zombie.
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(2ms);
  }
}

// Both a timeout (nullopt) and death by a signal become -1, which no exit status can be, since
// those run from 0 to 255.
int exit_code(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

// argv and envp made before fork, so that the child runs only async-signal-safe calls.
struct ExecImage {
  // argv and envp point into the strings of args and env, so both lists must be complete before
  // the first pointer is taken, and must not change afterwards.
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const std::string& program, const std::vector<std::string>& extra_args,
            const std::vector<std::pair<std::string, std::string>>& overrides) {
    args.push_back(program);
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string name(entry.substr(0, entry.find('=')));
      bool replaced = false;
      // An inherited variable that an override names is dropped, so each overridden name comes
      // from the override alone: with an override for TERM, an inherited "TERM=linux" is left out.
      for (const auto& o : overrides) replaced = replaced || o.first == name;
      if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  // In the child: nothing but the three standard descriptors reaches the program.
  [[noreturn]] void exec() {
    // Must follow the dup2 calls, as it closes every descriptor from 3 up, the pipes' originals
    // included. A write end left open in the program would outlive its own closing of stdout or
    // stderr.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
};

}  // namespace

bool read_together(int out, int err, std::string& out_text, std::string& err_text, std::chrono::milliseconds timeout) {
  pollfd fds[] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* text[] = {&out_text, &err_text};
  int open_pipes = 2;
  // The timeout starts anew with each poll, so it limits the silence between bytes and not the
  // total time.
  while (open_pipes > 0 && poll(fds, 2, static_cast<int>(timeout.count())) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        text[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors; an ended pipe left in the set would be reported again
        // and again. A read error other than EINTR counts as the end too.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  return open_pipes == 0;
}

Finished run_piped(const std::vector<std::string>& args, int input, int output) {
  ExecImage image(VELDO_BINARY, args, {});
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input, 0);
    // With an `output` given, nothing writes to the out pipe, so it ends once the program is
    // started and f.out stays empty.
    dup2(output >= 0 ? output : out[1], 1);
    dup2(err[1], 2);
    image.exec();
  }
  // The parent's copies of the write ends have to go, or the reads below would never see the end
  // of the pipes.
  close(out[1]);
  close(err[1]);
  Finished f;
  // Read before waiting: a child blocked on a full pipe could not exit.
  read_together(out[0], err[0], f.out, f.err);
  close(out[0]);
  close(err[0]);
  f.status = exit_code(wait_exit(pid));
  return f;
}

std::optional<std::string> output_of(const std::string& command) {
  std::FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
  if (pclose(f) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<pid_t> leftovers_of(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    // A process may end between the listing and the read; its line is then empty and is passed
    // over.
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    // For "12 (a) b) S 7 12 9" the scan starts after the last parenthesis and gives state S,
    // parent 7, group 12, session 9.
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) continue;
    // A zombie has ended and only waits to be collected by its parent.
    if (state == 'Z') continue;
    const pid_t self = static_cast<pid_t>(std::stol(name));
    // The session test also finds grandchildren whose own parent has ended, since they get a new
    // parent but keep their session.
    if (ppid == pid || session == pid || self == pid) found.push_back(self);
  }
  return found;
}

ProgramSession::ProgramSession(Launch launch) : pty_(launch.columns, launch.rows, Answers::Plain) {
  // Taken before the fork, so that the program cannot have changed the modes yet.
  before_ = modes();
  ExecImage image(launch.program, launch.args, [&] {
    // An xterm with 256 colours in a UTF-8 locale, unless the test says otherwise.
    auto env = launch.env;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"TERM", "xterm-256color"}, {"COLORTERM", ""}, {"LC_ALL", "C.UTF-8"}}) {
      bool set = false;
      for (const auto& e : launch.env) set = set || e.first == name;
      if (!set) env.emplace_back(name, value);
    }
    return env;
  }());
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  pid_ = fork();
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY needs in order to give it one.
    // Its id is the child's pid, the number leftovers_of compares sessions with.
    setsid();
    if (launch.controlling_terminal) ioctl(pty_.slave(), TIOCSCTTY, 0);
    dup2(launch.input >= 0 ? launch.input : pty_.slave(), 0);
    dup2(pty_.slave(), 1);
    dup2(launch.errors_to_terminal ? pty_.slave() : err[1], 2);
    image.exec();
  }
  close(err[1]);
  err_ = err[0];
  // err() reads until nothing is left; on a blocking pipe it would hang there while the program
  // runs.
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

ProgramSession::~ProgramSession() {
  // Once collected, the pid may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(err_);
}

termios ProgramSession::modes() const {
  termios t{};
  tcgetattr(pty_.slave(), &t);
  return t;
}

int ProgramSession::wait() {
  const std::optional<int> status = wait_for_exit(kScreenDeadline);
  if (!status) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
  }
  return status.value_or(-1);
}

void ProgramSession::stall_terminal() {
  pty_.stop_reading();
  // Every resize draws the whole screen again. The emulator's side shows at most 4095
  // bytes unread, while the kernel holds some 64 KiB more before a write finds no room:
  // a hundred screens are far more than that.
  const int columns = pty_.with_screen([](const VtermScreen& vt) { return vt.columns(); });
  for (int i = 0; i < 100; ++i) {
    // The width alternates, from 80 columns 81, 80, 81 and so on, so that each step is a real
    // change of size; the last step restores the width.
    pty_.resize(columns + (i % 2 == 0 ? 1 : 0), 25);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(pty_.unread(), 4000);
}

void ProgramSession::apply_edits(std::span<const CustomEdit> edits) {
  for (const CustomEdit& e : edits) {
    pty_.type(e.keys);
    const std::string shows = e.shows;
    // The comparison covers exactly as many columns as `shows` has characters, its leading blanks
    // included. A failed assertion leaves only this function, so callers check HasFatalFailure.
    ASSERT_TRUE(wait_screen([&](const VtermScreen& vt) {
      return vt.row_text(e.row, 20, static_cast<int>(shows.size())) == shows;
    })) << e.keys
        << ": " << pty_.row_text(e.row);
  }
}

bool ProgramSession::ends_by_signal(int signo, std::chrono::milliseconds within) {
  const auto sent = std::chrono::steady_clock::now();
  kill(pid_, signo);
  const std::optional<int> status = wait_for_exit(within);
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(status.has_value()) << strsignal(signo) << ": still running " << within.count() << " ms later";
  if (!status) return false;
  EXPECT_LT(took, within) << strsignal(signo) << ": "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The program has to catch the signal and exit by itself: SIGTERM (15) must give 143, while
  // plain death by the signal reads as -1.
  EXPECT_EQ(*status, 128 + signo) << strsignal(signo);
  EXPECT_TRUE(same_modes(modes(), modes_before())) << strsignal(signo);
  return true;
}

std::optional<int> ProgramSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    (void)err();  // a program that fills its stderr pipe would wait for it otherwise
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
      ended_ = true;
      if (WIFSIGNALED(s)) ending_signal_ = WTERMSIG(s);
      return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

std::string ProgramSession::err() {
  char buf[4096];
  ssize_t n;
  while ((n = read(err_, buf, sizeof buf)) > 0) err_text_.append(buf, static_cast<std::size_t>(n));
  return err_text_;
}

bool ProgramSession::wait_screen(const std::function<bool(const VtermScreen&)>& done,
                                 std::chrono::milliseconds timeout) {
  return pty_.wait_for(done, timeout);
}

bool ProgramSession::full_screen_up() {
  return wait_screen([](const VtermScreen& vt) { return vt.alternate_screen(); });
}

// The qualification is needed: inside the class the member's name hides the free function.
bool ProgramSession::open_custom_settings(std::string* why) { return test::open_custom_settings(pty_, why); }

// Each key is sent only once the screen it belongs to is up. `why` is written on failure and must
// not be null.
bool open_custom_settings(PtyTerminal& pty, std::string* why) {
  auto wait_screen = [&](const std::function<bool(const VtermScreen&)>& done) {
    return pty.wait_for(done, kScreenDeadline);
  };
  if (!wait_screen([](const VtermScreen& vt) { return vt.alternate_screen(); })) {
    *why = "no full screen";
    return false;
  }
  // The title's banner shows once start-up has turned the quit trap on; an F1 that came
  // before would be read as a key, which the title screen drops.
  if (!wait_screen([](const VtermScreen& vt) {
        return solid_colour(vt.cell(9, 11)) == expected_colour(terminal::ColorMode::Ansi16, 15);
      })) {
    *why = "no title: " + pty.row_text(9);
    return false;
  }
  // F1 as xterm sends it skips the title and the introduction.
  pty.type("\x1bOP");
  if (!wait_screen([](const VtermScreen& vt) { return vt.row_text(1).starts_with("Pre-set Choices"); })) {
    *why = "no preset selection: " + pty.row_text(1);
    return false;
  }
  // A lone Esc, decided by its timeout.
  pty.type("\x1b");
  if (!wait_screen([](const VtermScreen& vt) { return screen_has(vt, "Increases"); })) {
    *why = "no custom settings: " + pty.row_text(1);
    return false;
  }
  return true;
}

bool screen_has(const VtermScreen& vt, std::string_view text) {
  for (int r = 1; r <= vt.rows(); ++r) {
    if (vt.row_text(r).find(text) != std::string::npos) return true;
  }
  return false;
}

int glyph_on(const VtermScreen& vt, int row, int column) {
  // A block may be drawn as a blank in its colour: a glyph is its blocks in one solid
  // colour on the rest in another.
  for (int glyph = 1; glyph <= 10; ++glyph) {
    // The colours are not known beforehand: the first block cell sets ink, the first other cell
    // sets paper, and each later cell must match its kind.
    std::optional<VtermColour> ink;
    std::optional<VtermColour> paper;
    bool same = true;
    for (int r = 1; r <= kGlyphRows && same; ++r) {
      const std::string_view pattern = glyph_row(glyph, r);
      for (int c = 0; c < kGlyphWidth && same; ++c) {
        const std::optional<VtermColour> shows = solid_colour(vt.cell(row + r - 1, column + c));
        std::optional<VtermColour>& want = pattern[static_cast<std::size_t>(c)] == kFullBlock ? ink : paper;
        if (!want) want = shows;
        // A cell without one solid colour rules the glyph out.
        same = shows && *shows == *want;
      }
    }
    // In an evenly coloured area every pattern fits with ink equal to paper; requiring two
    // different colours makes that 0 instead of glyph 1.
    if (same && ink && paper && *ink != *paper) return glyph;
  }
  return 0;
}

}  // namespace veldo::test
