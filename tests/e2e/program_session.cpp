#include "program_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "elements/digit_font.hpp"
#include "support/screen_match.hpp"

extern char** environ;

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Waits for the child to end; kills it when it has not within `timeout`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout = kScreenDeadline) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(2ms);
  }
}

int exit_code(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

// argv and envp made before fork, so that the child runs only async-signal-safe calls.
struct ExecImage {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const std::vector<std::string>& extra_args,
            const std::vector<std::pair<std::string, std::string>>& overrides) {
    args.push_back(VELDO_BINARY);
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string name(entry.substr(0, entry.find('=')));
      bool replaced = false;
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
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
};

}  // namespace

Finished run_piped(const std::vector<std::string>& args, int input, int output) {
  ExecImage image(args, {});
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input, 0);
    dup2(output >= 0 ? output : out[1], 1);
    dup2(err[1], 2);
    image.exec();
  }
  close(out[1]);
  close(err[1]);
  Finished f;
  f.out = read_all(out[0]);
  f.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  f.status = exit_code(wait_exit(pid));
  return f;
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
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) continue;
    // A zombie has ended and only waits to be collected by its parent.
    if (state == 'Z') continue;
    const pid_t self = static_cast<pid_t>(std::stol(name));
    if (ppid == pid || session == pid || self == pid) found.push_back(self);
  }
  return found;
}

ProgramSession::ProgramSession(Launch launch) : pty_(launch.columns, launch.rows, Answers::Plain) {
  before_ = modes();
  ExecImage image({}, [&] {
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
    setsid();
    if (launch.controlling_terminal) ioctl(pty_.slave(), TIOCSCTTY, 0);
    dup2(launch.input >= 0 ? launch.input : pty_.slave(), 0);
    dup2(pty_.slave(), 1);
    dup2(err[1], 2);
    image.exec();
  }
  close(err[1]);
  err_ = err[0];
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

ProgramSession::~ProgramSession() {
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
  const auto s = wait_exit(pid_);
  ended_ = true;
  return exit_code(s);
}

std::optional<int> ProgramSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
      ended_ = true;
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

bool ProgramSession::open_custom_settings(std::string* why) { return test::open_custom_settings(pty_, why); }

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
    std::optional<VtermColour> ink;
    std::optional<VtermColour> paper;
    bool same = true;
    for (int r = 1; r <= kGlyphRows && same; ++r) {
      const std::string_view pattern = glyph_row(glyph, r);
      for (int c = 0; c < kGlyphWidth && same; ++c) {
        const std::optional<VtermColour> shows = solid_colour(vt.cell(row + r - 1, column + c));
        std::optional<VtermColour>& want = pattern[static_cast<std::size_t>(c)] == kFullBlock ? ink : paper;
        if (!want) want = shows;
        same = shows && *shows == *want;
      }
    }
    if (same && ink && paper && *ink != *paper) return glyph;
  }
  return 0;
}

}  // namespace veldo::test
