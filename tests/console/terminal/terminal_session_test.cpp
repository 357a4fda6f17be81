// The terminal session: every mode the host sets is given back on every way out and at
// every stop, and set again at every continue; its descriptors stay clear of 0 to 2; a
// terminal that stops reading does not hold up the signals. On a pty behind libvterm.
#include "console/terminal/terminal_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/faulty_calls.hpp"
#include "console/terminal/pty_host.hpp"
#include "console/terminal/terminal_host.hpp"
#include "support/pty_terminal.hpp"
#include "support/screen_match.hpp"

namespace veldo::terminal {
namespace {

using namespace std::chrono_literals;
using test::Answers;
using test::PtyTerminal;
using test::VtermScreen;

// What gives back every mode, the last pushed first; and what sets them all again.
std::string undo_of(const std::vector<Mode>& modes) {
  std::string s;
  for (auto m = modes.rbegin(); m != modes.rend(); ++m) s += m->undo;
  return s;
}
std::string set_of(const std::vector<Mode>& modes) {
  std::string s;
  for (const Mode& m : modes) s += m.set;
  return s;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string printable(std::string_view bytes) {
  std::string s;
  for (const char b : bytes) s += b == '\x1b' ? std::string("\\e") : std::string(1, b);
  return s;
}

bool given_back(const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }

// The screen of the tests: text everywhere, so that a full redraw is plain to see.
Screen busy_screen(char fill) {
  Screen s;
  s.set_colours(14, 1);
  for (int r = 1; r <= kRows; ++r) {
    s.locate(r, 1);
    s.print_text(std::string(r == kRows ? kColumns - 1 : kColumns, static_cast<char>(fill + r % 7)));
  }
  return s;
}

bool shows(PtyTerminal& pty, const Screen& model) {
  return pty.wait_for([&](const VtermScreen& vt) {
    return vt.alternate_screen() && test::mismatch(vt, model, ColorMode::Ansi16).empty();
  });
}

TEST(TerminalSession, EveryModeSetIsGivenBackOnEveryWayOut) {
  enum class End { Normal, Signal, FailedWrite };
  struct Case {
    const char* what;
    End end;
    int signo;
  };
  const Case cases[] = {
      {"the end", End::Normal, 0},     {"SIGTERM", End::Signal, SIGTERM}, {"SIGHUP", End::Signal, SIGHUP},
      {"SIGINT", End::Signal, SIGINT}, {"SIGQUIT", End::Signal, SIGQUIT}, {"a write that failed", End::FailedWrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal pty(80, 25, Answers::Kitty);
    const termios before = modes_of(pty.slave());
    const int flags_before = fcntl(pty.slave(), F_GETFL);
    FaultyCalls calls;
    std::vector<Mode> modes;
    std::optional<HostFatal> fatal;
    {
      TerminalHost host(ModelClock{}, nullptr, options_for(pty, calls));
      ASSERT_TRUE(host.keyboard_protocol());
      host.present(busy_screen('a'), true);
      modes = host.session().modes();
      // Each mode the host sets, the keyboard flags and the cursor shape among them.
      for (const Mode& m : {modes::kAlternateScreen, modes::kBracketedPaste, modes::kAutowrapOff, modes::kCursorHidden,
                            modes::kUnderlineCursor, modes::kKeyboardFlags}) {
        EXPECT_NE(std::find(modes.begin(), modes.end(), m), modes.end()) << m.undo;
      }
      EXPECT_NE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);
      try {
        if (c.end == End::Signal) {
          std::raise(c.signo);
          (void)host.wait_until(host.now() + Cycles{kCyclesPerSecond * 10});
        } else if (c.end == End::FailedWrite) {
          calls.write_errno = EIO;
          calls.failing_writes = 1;
          host.present(busy_screen('k'), true);
        }
      } catch (const HostFatal& f) {
        fatal = f;
      }
      // Given back at once, before the host is even destroyed.
      EXPECT_EQ(host.session().restored(), c.end != End::Normal);
    }
    EXPECT_EQ(fatal.has_value(), c.end != End::Normal);
    if (fatal && c.end == End::Signal) {
      EXPECT_EQ(fatal->status, 128 + c.signo);
    }
    if (fatal && c.end == End::FailedWrite) {
      EXPECT_NE(fatal->message.find("cannot write"), std::string::npos);
    }
    // Every undo, in one piece and last pushed first, is the last thing written.
    const std::string undo = undo_of(modes);
    ASSERT_TRUE(pty.wait_for_written(undo));
    EXPECT_TRUE(pty.written().ends_with(undo));
    EXPECT_TRUE(pty.wait_for(given_back));
    EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before));
    EXPECT_EQ(fcntl(pty.slave(), F_GETFL), flags_before);
  }
}

TEST(TerminalSession, AStopGivesEveryModeBackAndTheContinueSetsEveryModeAgain) {
  struct Case {
    const char* what;
    std::string_view typed;  // empty: SIGTSTP from outside
  };
  const Case cases[] = {
      {"Ctrl+Z typed", "\x1a"},
      {"Ctrl+Z in the kitty protocol", "\x1b[122;5u"},
      {"SIGTSTP from outside", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal pty(80, 25, Answers::Kitty);
    const termios before = modes_of(pty.slave());
    const int flags_before = fcntl(pty.slave(), F_GETFL);
    FaultyCalls calls;
    const ModelClock clock;
    TerminalHost host(clock, nullptr, options_for(pty, calls));
    ASSERT_TRUE(host.keyboard_protocol());
    const Screen model = busy_screen('a');
    host.present(model, true);
    ASSERT_TRUE(shows(pty, model));
    const std::vector<Mode> modes = host.session().modes();
    const termios raw = modes_of(pty.slave());

    bool stopped_as_given_back = false;
    std::size_t written_at_stop = 0;
    calls.on_stop = [&] {
      // As the shell finds the terminal while we are stopped.
      const std::string undo = undo_of(modes);
      stopped_as_given_back = pty.wait_for_written(undo) && pty.wait_for(given_back) &&
                              test::same_modes(modes_of(pty.slave()), before) &&
                              fcntl(pty.slave(), F_GETFL) == flags_before;
      written_at_stop = pty.written().size();
    };
    if (c.typed.empty()) {
      std::raise(SIGTSTP);
    } else {
      pty.type(c.typed);
    }
    EXPECT_TRUE(host.wait_until(host.now() + from_nanoseconds(300ms)).empty());  // the Ctrl+Z is no key
    EXPECT_EQ(calls.stops, 1);
    EXPECT_TRUE(stopped_as_given_back);
    // Back: every mode set again, once (the SIGCONT of our own stop is no news), and the
    // whole screen drawn anew.
    EXPECT_TRUE(shows(pty, model));
    const std::string after = pty.written().substr(written_at_stop);
    EXPECT_TRUE(after.starts_with(set_of(modes))) << printable(after.substr(0, 80));
    EXPECT_EQ(count_of(after, modes::kKeyboardFlags.set), 1u);
    EXPECT_EQ(count_of(after, modes::kAlternateScreen.set), 1u);
    EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), raw));
    EXPECT_NE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(host.session().modes(), modes);
  }
}

TEST(TerminalSession, AContinueWithoutOurStopSetsEveryModeAgainAndRedraws) {
  // SIGSTOP cannot be caught: the shell had the terminal, and may have changed anything.
  PtyTerminal pty(80, 25, Answers::Kitty);
  FaultyCalls calls;
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, calls));
  const Screen model = busy_screen('a');
  host.present(model, true);
  ASSERT_TRUE(shows(pty, model));
  const std::vector<Mode> modes = host.session().modes();
  const std::size_t from = pty.written().size();
  std::raise(SIGCONT);
  (void)host.wait_until(host.now() + from_nanoseconds(50ms));
  EXPECT_TRUE(shows(pty, model));
  const std::string after = pty.written().substr(from);
  EXPECT_TRUE(after.starts_with(undo_of(modes) + set_of(modes)));
  EXPECT_EQ(calls.stops, 0);
}

TEST(TerminalSession, SigtstpIgnoredAtStartStopsNothing) {
  // A shell without job control starts its commands with SIGTSTP ignored: nobody could
  // continue us, so Ctrl+Z is dropped and the screen stays.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGTSTP, &ignore, &old);
  {
    PtyTerminal pty(80, 25, Answers::Plain);
    FaultyCalls calls;
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, calls));
    host.present(busy_screen('a'), true);
    pty.type("\x1ax");
    std::vector<TimedPress> got;
    const Cycles end = host.now() + Cycles{kCyclesPerSecond * 10};
    while (got.empty() && host.now() < end) got = host.wait_until(end);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(calls.stops, 0);
    EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.alternate_screen(); }));
  }
  struct sigaction now {};
  sigaction(SIGTSTP, &old, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);  // given back as it was
}

TEST(TerminalSession, ClosedStandardStreamsGetNoneOfItsDescriptors) {
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    PtyTerminal pty(80, 25, Answers::Plain);
    const int kept = fcntl(closed, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(kept, 0);
    close(closed);
    bool resized = false;
    bool captured = false;
    std::optional<int> ended;
    bool clear = true;
    {
      FaultyCalls calls;
      TerminalOptions o = options_for(pty, calls);
      o.capture_stderr = true;
      TerminalHost host(ModelClock{}, nullptr, o);
      // 0 and 1 stay closed; 2 holds the capture's pipe, and nothing else of ours.
      for (int fd = 0; fd <= 2; ++fd) {
        if (fd == closed && fd != 2) clear = clear && fcntl(fd, F_GETFD) == -1;
      }
      clear = clear && host.session().signal_fd() > 2 && host.session().stderr_fd() > 2;
      host.present(busy_screen('a'), true);
      captured = closed != 2 || write(2, "noise\n", 6) == 6;
      pty.resize(100, 30);
      std::raise(SIGWINCH);
      (void)host.wait_until(host.now() + from_nanoseconds(30ms));
      resized = pty.wait_for([](const VtermScreen& vt) { return vt.cell(3, 11).glyph != U' '; });
      std::raise(SIGTERM);
      try {
        (void)host.wait_until(host.now() + Cycles{kCyclesPerSecond * 10});
      } catch (const HostFatal& f) {
        ended = f.status;
      }
    }
    const bool closed_again = fcntl(closed, F_GETFD) == -1;
    dup2(kept, closed);
    close(kept);
    EXPECT_TRUE(clear);
    EXPECT_TRUE(captured);
    EXPECT_TRUE(resized) << pty.row_text(3);
    EXPECT_EQ(ended, 128 + SIGTERM);
    EXPECT_TRUE(closed_again);
    EXPECT_EQ(pty.written().find("noise"), std::string::npos);
  }
}

TEST(TerminalSession, ATerminalThatStopsReadingDoesNotHoldUpAnEndingSignal) {
  PtyTerminal pty(80, 25, Answers::Plain);
  const termios before = modes_of(pty.slave());
  FaultyCalls calls;
  TerminalHost host(ModelClock{}, nullptr, options_for(pty, calls));
  host.present(busy_screen('a'), true);
  pty.stop_reading();
  std::optional<std::chrono::steady_clock::time_point> sent;
  std::thread sender([&] {
    // Once the pty's buffer has stayed full for a while, the program's writes find no room.
    int last = -1;
    for (int same = 0; same < 10;) {
      std::this_thread::sleep_for(20ms);
      const int now = pty.unread();
      same = now == last && now > 0 ? same + 1 : 0;
      last = now;
    }
    sent = std::chrono::steady_clock::now();
    kill(getpid(), SIGTERM);
  });
  std::optional<HostFatal> fatal;
  try {
    for (int i = 0; i < 100000; ++i) host.present(busy_screen(i % 2 == 0 ? 'k' : 'a'), true);
  } catch (const HostFatal& f) {
    fatal = f;
  }
  const auto ended = std::chrono::steady_clock::now();
  sender.join();
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->status, 128 + SIGTERM);
  ASSERT_TRUE(sent.has_value());
  EXPECT_LT(ended - *sent, 1s);
  // What does not need the terminal to read is given back all the same.
  EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before));
  EXPECT_EQ(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);
  pty.start_reading();
}

TEST(TerminalSession, OutputGoesOnWhenTheTerminalReadsAgain) {
  PtyTerminal pty(80, 25, Answers::Plain);
  FaultyCalls calls;
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, calls));
  pty.stop_reading();
  std::thread reader([&] {
    std::this_thread::sleep_for(300ms);
    pty.start_reading();
  });
  // Far more than the pty holds: the writes wait while it is full and go on after.
  for (int i = 0; i < 200; ++i) host.present(busy_screen(i % 2 == 0 ? 'k' : 'a'), true);
  reader.join();
  const Screen last = busy_screen('a');
  host.present(last, true);
  EXPECT_TRUE(shows(pty, last));
}

TEST(TerminalSession, AWindowIsAskedToGrowOnlyToASizeThatAgreesWithTheKernels) {
  struct Row {
    const char* what;
    int first, second;  // the answer to CSI 18 t
    int columns, rows;  // the kernel's
    std::optional<Mode> want;
  };
  const Row rows[] = {
      {"xterm: rows first", 24, 80, 80, 24, modes::window_size(25, 80, 24, 80)},
      {"tmux 3.3a: columns first", 80, 24, 80, 24, modes::window_size(25, 80, 24, 80)},
      {"narrow and short", 20, 60, 60, 20, modes::window_size(25, 80, 20, 60)},
      {"tmux, narrow and short", 60, 20, 60, 20, modes::window_size(25, 80, 20, 60)},
      {"wide but short", 24, 132, 132, 24, modes::window_size(25, 132, 24, 132)},
      {"some other size", 30, 100, 80, 24, std::nullopt},
      {"the rows right, the columns not", 24, 81, 80, 24, std::nullopt},
      {"no size", 0, 0, 80, 24, std::nullopt},
      {"large enough already", 25, 80, 80, 25, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(modes::grow_to_fit(r.first, r.second, r.columns, r.rows), r.want) << r.what;
}

TEST(TerminalSession, TooSmallAWindowIsAskedToGrowAndGetsItsSizeBackAtTheEnd) {
  struct Case {
    const char* what;
    Answers answers;
    bool asks;
    bool grows;
  };
  const Case cases[] = {
      {"xterm's window operations", Answers::WindowOps, true, true},
      {"tmux's answer, columns first, and no resize", Answers::TmuxWindowOps, true, false},
      {"a terminal without them", Answers::Plain, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal pty(80, 24, c.answers);
    FaultyCalls calls;
    {
      TerminalHost host(ModelClock{}, nullptr, options_for(pty, calls));
      EXPECT_EQ(host.asked_for_size(), c.asks);
      const bool grew = pty.wait_for([](const VtermScreen& vt) { return vt.rows() == 25; }, 2s);
      EXPECT_EQ(grew, c.grows);
      std::raise(SIGWINCH);  // the kernel sends it only to the pty's own foreground group
      host.present(busy_screen('a'), true);
      (void)host.wait_until(host.now() + from_nanoseconds(30ms));
      if (c.grows) {
        EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.cell(1, 1).glyph != U' '; }));
      } else {
        // The notice, and how to make the window big enough.
        EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) {
          const std::string shown = vt.row_text(1) + " " + vt.row_text(2);
          return shown.find("needs a terminal of 80 x 25") != std::string::npos &&
                 shown.find("one row") != std::string::npos && shown.find("taller") != std::string::npos;
        })) << pty.row_text(1)
            << pty.row_text(2);
      }
    }
    EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.rows() == 24; }));
    ASSERT_TRUE(pty.wait_for_written(modes::kAlternateScreen.undo));
    // 25 rows of 80 asked for, and 24 of 80 given back: never a size the kernel does not have.
    const std::string written = pty.written();
    EXPECT_EQ(written.find("\x1b[8;25;80t") != std::string::npos, c.asks);
    EXPECT_EQ(written.find("\x1b[8;24;80t") != std::string::npos, c.asks);
    EXPECT_EQ(count_of(written, "\x1b[8;"), c.asks ? 2u : 0u) << printable(written);
  }
}

}  // namespace
}  // namespace veldo::terminal
