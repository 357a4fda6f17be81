/*
 * Runs a TerminalHost against a pty whose other side is a VtermScreen, and checks it from outside:
 * by the cells that screen shows, the bytes written, the termios modes of the slave and the key
 * presses handed back. A test usually builds the pty first and the host after it, so the host is
 * destroyed while the pty still exists and its clean-up can be observed. Output reaches the
 * emulated screen with a delay, so tests wait for a state or a byte sequence before they look at
 * the rest. Faults and ending signals surface as a HostFatal thrown out of the constructor,
 * present or wait_until.
 */
#include "console/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/terminal/faulty_calls.hpp"
#include "console/terminal/pty_host.hpp"
#include "support/pty_terminal.hpp"
#include "support/screen_match.hpp"

namespace veldo::terminal {
namespace {

using namespace std::chrono_literals;
using test::Answers;
using test::PtyTerminal;
using test::VtermScreen;

// The host redraws blinking cells only while it waits; the tests read the screen while it
// does not, so their screens do not blink.
Screen steady_screen() { return test::glyph_screen(false); }

// What terminfo says of the Linux console: 8 colours, one screen.
TerminalFeatures linux_console() {
  // The facts are filled in by hand instead of being read from the machine running the test.
  // Whatever is not set here keeps its default.
  TerminalEnvironment env;
  env.term = "linux";
  env.utf8_locale = true;
  env.terminfo.found = true;
  env.terminfo.colors = 8;
  env.terminfo.cursor_addressing = true;
  env.terminfo.ansi_cursor = true;
  env.terminfo.moves_to_column = true;
  env.terminfo.hides_cursor = true;
  return terminal_features(env);
}

// Collects presses until `count` have come or ten seconds have passed.
std::vector<TimedPress> collect(TerminalHost& host, std::size_t count) {
  // The result can hold more than `count` presses, since one wait may deliver several, and fewer
  // if time runs out. Callers that index into it must check its size.
  std::vector<TimedPress> got;
  // Fixed once before the loop, so the ten seconds limit the whole collection and do not start
  // again with each key.
  const Cycles end = host.now() + Cycles{kCyclesPerSecond * 10};
  while (got.size() < count && host.now() < end) {
    for (TimedPress& p : host.wait_until(end)) got.push_back(std::move(p));
  }
  return got;
}

// Drops the time stamps, which differ from run to run, so that the keys can be compared with a
// fixed list.
std::vector<KeyPress> presses_of(const std::vector<TimedPress>& timed) {
  std::vector<KeyPress> out;
  for (const TimedPress& t : timed) out.push_back(t.press);
  return out;
}

// Calls can be nested to check an order: if the inner search finds nothing, its npos becomes
// `from`, and the outer search then returns npos too. One comparison thus fails when either text
// is missing or they come in the wrong order.
std::size_t find_after(const std::string& s, std::string_view what, std::size_t from = 0) { return s.find(what, from); }

TEST(TerminalHost, EntersRawModeAndAlternateScreenAndGivesBothBack) {
  PtyTerminal pty(80, 25, Answers::Plain);
  const termios before = modes_of(pty.slave());
  {
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr));
    const termios during = modes_of(pty.slave());
    // Without ICANON keys arrive before Enter, and without ISIG Ctrl+C arrives as a byte instead
    // of raising a signal.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ICRNL would turn the carriage return of Enter into a line feed, and IXON would swallow
    // Ctrl+S and Ctrl+Q.
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_FALSE(host.keyboard_protocol());
    host.present(steady_screen(), true);
    EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.alternate_screen() && !vt.cursor_visible(); }));
  }
  EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before));
  EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }));
  ASSERT_TRUE(pty.wait_for_written("\x1b[?1049l"));
  const std::string w = pty.written();
  // Paste brackets and autowrap come back on; no keyboard protocol was pushed or popped.
  EXPECT_NE(find_after(w, "\x1b[?2004l", find_after(w, "\x1b[?2004h")), std::string::npos);
  // Needed before the order check below: npos is the largest value of its type, so a missing
  // sequence would pass as "greater".
  EXPECT_NE(w.rfind("\x1b[?7h"), std::string::npos);
  EXPECT_GT(w.rfind("\x1b[?7h"), w.rfind("\x1b[?7l"));
  EXPECT_NE(w.rfind("\x1b[0 q"), std::string::npos);
  EXPECT_EQ(w.find("\x1b[>27u"), std::string::npos);
  EXPECT_EQ(w.find("\x1b[<u"), std::string::npos);
}

TEST(TerminalHost, KittyProtocolIsPushedWhenItsReplyComesFirstAndPoppedAtTheEnd) {
  PtyTerminal pty(80, 25, Answers::Kitty);
  {
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr));
    EXPECT_TRUE(host.keyboard_protocol());
    // Four sequences but three presses: a Shift key alone, `a` with its text, the release of `a`
    // (event type 3), which must give nothing, and Ctrl+C, which becomes the quit key.
    pty.type("\x1b[57441;2u\x1b[97;;97u\x1b[97;1:3u\x1b[99;5u");
    EXPECT_EQ(presses_of(collect(host, 3)),
              (std::vector<KeyPress>{KeyPress::modifier(), KeyPress::key("a"), KeyPress::quit_key()}));
  }
  ASSERT_TRUE(pty.wait_for_written("\x1b[?1049l"));
  const std::string w = pty.written();
  // The keyboard query goes first and the device attributes query last. Terminals commonly answer
  // the last one, so an attributes reply with no keyboard reply before it shows that the protocol
  // is not there.
  const std::size_t query = w.find("\x1b[?u\x1b[>0q\x1b[c");  // all in one write
  const std::size_t push = w.find("\x1b[>27u");
  const std::size_t pop = w.find("\x1b[<u");
  ASSERT_NE(query, std::string::npos);
  ASSERT_NE(push, std::string::npos);
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(query, push);
  EXPECT_LT(push, pop);
}

TEST(TerminalHost, SilentTerminalGivesUpOnTheQueryAndLateRepliesAreNoKeys) {
  PtyTerminal pty(80, 25, Answers::Silent);
  TerminalOptions o = options_for(pty, nullptr);
  // The constructor waits for the replies, so with a silent terminal this is time the test spends.
  o.detect_timeout = 200ms;
  TerminalHost host(ModelClock{}, nullptr, o);
  EXPECT_FALSE(host.keyboard_protocol());
  // A keyboard reply, a device attributes reply and a cursor position report, then a real `a`.
  // Each reply must be consumed whole, or its tail would turn up as typed characters.
  pty.type("\x1b[?1u\x1b[?62;22c\x1b[3;1Ra");
  EXPECT_EQ(presses_of(collect(host, 1)), std::vector<KeyPress>{KeyPress::key("a")});
  EXPECT_TRUE(host.take_presses().empty());
}

TEST(TerminalHost, PresentsTheModelAndReturnsKeysStamped) {
  PtyTerminal pty(80, 25, Answers::Plain);
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, nullptr));
  Screen model = steady_screen();
  model.set_cursor_visible(true);
  // Column 81 is one past the right edge of the 80 columns. A frame with its visible cursor there
  // must still be drawn completely.
  model.locate(12, 81);
  host.present(model, true);
  EXPECT_TRUE(pty.wait_for([&](const VtermScreen& vt) { return test::mismatch(vt, model, ColorMode::Ansi16).empty(); }))
      << pty.with_screen([&](const VtermScreen& vt) { return test::mismatch(vt, model, ColorMode::Ansi16); });

  // Read before typing, so it is a lower bound for the stamp of each press.
  const Cycles typed = host.now();
  // F1, `a`, Down and a lone Esc. F1 comes out as the quit key, just as Ctrl+C does in the kitty
  // test. The Esc stands last because a byte after it could make it the start of a sequence.
  pty.type("\x1bOPa\x1b[B\x1b");
  const std::vector<TimedPress> got = collect(host, 4);
  EXPECT_EQ(presses_of(got), (std::vector<KeyPress>{KeyPress::quit_key(), KeyPress::key("a"),
                                                    KeyPress::key(scan_key(scan::kDown)), KeyPress::key("\x1b")}));
  for (const TimedPress& p : got) {
    EXPECT_GE(p.at, typed);
    EXPECT_LE(p.at, host.now());
  }
  // The lone Esc is only decided after its timeout.
  if (got.size() == 4) {
    EXPECT_GE(got[3].at - got[2].at, KeyDecoder::kEscTimeout);
  }
}

TEST(TerminalHost, WaitUntilReturnsAtTheDeadlineWithoutInput) {
  PtyTerminal pty(80, 25, Answers::Plain);
  TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr));
  const Cycles deadline = host.now() + from_nanoseconds(30ms);
  EXPECT_TRUE(host.wait_until(deadline).empty());
  EXPECT_GE(host.now(), deadline);
}

TEST(TerminalHost, ShortWritesAndInterruptedCallsAreRetried) {
  PtyTerminal pty(80, 25, Answers::Plain);
  FaultyCalls calls;
  // Escape sequences longer than seven bytes get cut in the middle. A remainder that was lost or
  // sent twice would show as a mismatch on the emulated screen.
  calls.max_write = 7;
  calls.eintr_every = 3;
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, &calls));
  const Screen model = steady_screen();
  host.present(model, true);
  EXPECT_TRUE(pty.wait_for([&](const VtermScreen& vt) { return test::mismatch(vt, model, ColorMode::Ansi16).empty(); }))
      << pty.with_screen([&](const VtermScreen& vt) { return test::mismatch(vt, model, ColorMode::Ansi16); });
  pty.type("\x1b[21~x");
  // `CSI 21 ~` is F10, and F10 is eight keys after F2, hence kF2 + 8.
  EXPECT_EQ(presses_of(collect(host, 2)),
            (std::vector<KeyPress>{KeyPress::key(scan_key(scan::kF2 + 8)), KeyPress::key("x")}));
}

TEST(TerminalHost, TerminalFaultsRestoreTheModesAndEndWithAMessage) {
  struct Case {
    const char* what;
    // Zero means that writes work normally.
    int write_errno;
    // No value leaves reads alone, zero makes a read report end of input, and another value makes
    // it fail with that errno.
    std::optional<int> read_errno;
    const char* message;
  };
  const Case cases[] = {
      {"write fails: the terminal went away", EIO, std::nullopt, "cannot write"},
      {"end of input", 0, 0, "closed its input"},
      {"input error", 0, EIO, "cannot read"},
  };
  for (const Case& c : cases) {
    PtyTerminal pty(80, 25, Answers::Plain);
    const termios before = modes_of(pty.slave());
    FaultyCalls calls;
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, &calls));
    // Set after the constructor has returned, so start-up succeeds and the fault hits a running
    // host.
    calls.write_errno = c.write_errno;
    calls.read_errno = c.read_errno;
    Screen model;
    model.print_text("changed");
    try {
      host.present(model, true);
      // Gives the wait something to read, so that the read cases reach their fault. A failing
      // write may already have thrown from present.
      pty.type("k");
      (void)host.wait_until(host.now() + Cycles{kCyclesPerSecond * 10});
      ADD_FAILURE() << c.what << ": no end";
    } catch (const HostFatal& f) {
      EXPECT_NE(f.status, 0) << c.what;
      EXPECT_NE(f.message.find(c.message), std::string::npos) << c.what << ": " << f.message;
      EXPECT_EQ(f.message.find('\n'), std::string::npos) << c.what;
    }
    // Given back at once, before the host is even destroyed.
    EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before)) << c.what;
  }
}

// The timer descriptors this process holds, as the kernel lists them.
int open_timer_fds() {
  int n = 0;
  // Numbers that are not open make readlink fail and are passed over. Descriptors from 1024 up are
  // not counted.
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    // readlink does not terminate what it stores. The zeroed buffer, with its last byte kept out
    // of the size, makes the comparison end in the right place.
    char target[64] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (readlink(link, target, sizeof target - 1) > 0 && std::string_view(target) == "anon_inode:[timerfd]") ++n;
  }
  return n;
}

TEST(TerminalHost, ItsTimerDescriptorGoesWithItWhetherItStartedOrNot) {
  // Counts are compared with this baseline, since the process may hold timers that are not the
  // host's.
  const int before = open_timer_fds();
  for (const bool start_fails : {false, true}) {
    PtyTerminal pty(80, 25, Answers::Plain);
    FaultyCalls calls;
    calls.tty = pty.slave();
    if (start_fails) calls.write_errno = EIO;  // the first mode cannot be sent
    try {
      TerminalHost host(ModelClock{}, nullptr, options_for(pty, &calls));
      // Reached only if the constructor returned. Together with the check in the handler it makes
      // both a start that wrongly succeeds and one that wrongly fails count as errors.
      EXPECT_FALSE(start_fails);
      EXPECT_EQ(open_timer_fds(), before + 1);
      host.present(steady_screen(), true);
      (void)host.wait_until(host.now() + Cycles{kCyclesPerSecond / 100});  // the timer in use
    } catch (const HostFatal&) {
      EXPECT_TRUE(start_fails);
    }
    // When a constructor throws, the object's own destructor does not run, so in the failing round
    // the descriptor has to be released by other means.
    EXPECT_EQ(open_timer_fds(), before) << (start_fails ? "start failed" : "ended");
  }
}

TEST(TerminalHost, EndingSignalsRestoreAndEndWith128PlusTheSignal) {
  for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    PtyTerminal pty(80, 25, Answers::Plain);
    const termios before = modes_of(pty.slave());
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr));
    host.present(steady_screen(), true);
    ASSERT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.alternate_screen(); }));
    // The signal is raised before the wait begins, so the wait must notice one that has already
    // come.
    std::raise(signo);
    try {
      (void)host.wait_until(host.now() + Cycles{kCyclesPerSecond * 10});
      ADD_FAILURE() << "signal " << signo << " did not end the wait";
    } catch (const HostFatal& f) {
      // The shell's convention for death by signal: SIGTERM is 15 and gives 143, SIGINT is 2 and
      // gives 130.
      EXPECT_EQ(f.status, 128 + signo);
      EXPECT_EQ(f.message, "");
    }
    // The host still exists here, so the modes must have been restored before the exception left
    // it, not by its destructor.
    EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before)) << signo;
    EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) { return !vt.alternate_screen() && vt.cursor_visible(); }))
        << signo;
  }
  // The handlers are gone with the host.
  struct sigaction now {};
  // With a null new action sigaction just reports the current one. The check expects the test
  // process to have started with the default.
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TerminalHost, ResizeRepaintsCentredOrShowsTheSizeNeeded) {
  PtyTerminal pty(80, 25, Answers::Plain);
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, nullptr));
  const Screen model = steady_screen();
  host.present(model, true);
  auto shows_model = [&](const VtermScreen& vt) { return test::mismatch(vt, model, ColorMode::Ansi16).empty(); };
  ASSERT_TRUE(pty.wait_for(shows_model));
  // The 80 x 25 model gets (100 - 80) / 2 = 10 columns to its left and 5 / 2 = 2 rows above it, so
  // its first cell lands at row 3, column 11. No resize here is followed by a new present: the
  // host has to redraw from the last model it was given.
  pty.resize(100, 30);
  std::raise(SIGWINCH);  // the kernel sends it only to the pty's own foreground group
  (void)host.wait_until(host.now() + from_nanoseconds(20ms));
  EXPECT_TRUE(pty.wait_for(shows_model));
  pty.resize(60, 20);
  std::raise(SIGWINCH);
  (void)host.wait_until(host.now() + from_nanoseconds(20ms));
  EXPECT_TRUE(pty.wait_for([](const VtermScreen& vt) {
    return vt.row_text(1).find("needs a terminal of 80 x 25") != std::string::npos;
  })) << pty.row_text(1);
  pty.resize(80, 25);
  std::raise(SIGWINCH);
  (void)host.wait_until(host.now() + from_nanoseconds(20ms));
  EXPECT_TRUE(pty.wait_for(shows_model));
}

TEST(TerminalHost, TheWaitTimerGoesOffWithinANanosecondOfItsModelTime) {
  // A wait ends by a timer (no slack), not by poll's timeout (a thousandth of it late).
  ModelClock clock;
  // An epoch other than zero, so an expiry that left it out would be caught.
  clock.epoch = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(123'456'789'012));
  const auto since_epoch = [&](const timespec& t) {
    return std::chrono::nanoseconds(std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec) -
           clock.epoch.time_since_epoch();
  };
  // The smallest times, where rounding matters most, and an hour plus 7 cycles, where lost
  // precision would show.
  for (const std::int64_t at : {std::int64_t{1}, std::int64_t{2}, std::int64_t{65536}, kCyclesPerSecond * 3600 + 7}) {
    const auto t = since_epoch(timer_expiry(clock, Cycles{at}));
    // Converted back, the expiry must not lie before the model time, or the wait would wake too
    // early and have to sleep again.
    EXPECT_GE(from_nanoseconds(t), Cycles{at}) << at;
    // Two nanoseconds earlier must be too early. The first nanosecond that reaches the model time
    // is therefore t or t - 1, which leaves at most one nanosecond of lateness.
    EXPECT_LT(from_nanoseconds(t - 2ns), Cycles{at}) << at;
  }
}

TEST(TerminalHost, AWaitWakesOnceAndOnTime) {
  PtyTerminal pty(80, 25, Answers::Plain);
  FaultyCalls calls;
  const ModelClock clock;
  TerminalHost host(clock, nullptr, options_for(pty, &calls));
  host.present(steady_screen(), true);
  for (const auto wait : {20ms, 300ms}) {
    // Reset for each wait, so polls made by the constructor, present or the previous wait do not
    // count.
    calls.polls = 0;
    const Cycles deadline = host.now() + from_nanoseconds(wait);
    EXPECT_TRUE(host.wait_until(deadline).empty());
    const Cycles woke = host.now();
    // A second poll would mean that the timer went off early or that the wait was cut into slices.
    EXPECT_EQ(calls.polls.load(), 1) << wait.count();
    EXPECT_GE(woke, deadline);
  }
}

TEST(TerminalHost, KeysAreLookedForAtMostOnceAMillisecondBetweenWaits) {
  PtyTerminal pty(80, 25, Answers::Plain);
  FaultyCalls calls;
  TerminalHost host(ModelClock{}, nullptr, options_for(pty, &calls));
  calls.polls = 0;
  const Cycles from = host.now();
  for (int i = 0; i < 100000; ++i) (void)host.take_presses();
  const auto spent = to_nanoseconds(host.now() - from);
  // One look for each full millisecond, plus one for the first call: a loop that took 4.6 ms may
  // poll 4 + 1 = 5 times.
  EXPECT_LE(calls.polls.load(), spent / 1ms + 1);
  // And a key is still seen within that millisecond.
  pty.type("q");
  std::vector<TimedPress> got;
  // Real time limits this loop because take_presses does not wait. Without a limit a lost key
  // would keep it running forever.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (got.empty() && std::chrono::steady_clock::now() < give_up) got = host.take_presses();
  EXPECT_EQ(presses_of(got), std::vector<KeyPress>{KeyPress::key("q")});
}

TEST(TerminalHost, StderrIsHeldWhileTheScreenIsUpAndPrintedAfter) {
  PtyTerminal pty(80, 25, Answers::Plain);
  char path[] = "/tmp/veldo-stderr-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int real_stderr = dup(2);
  // From here on descriptor 2 is the file, so this is what the host finds as stderr and must hand
  // the text back to.
  dup2(file, 2);
  {
    TerminalOptions o = options_for(pty, nullptr);
    o.capture_stderr = true;
    TerminalHost host(ModelClock{}, nullptr, o);
    const std::string noise = "library noise\n";
    // Written straight to the descriptor, as a C library might do, so the capture has to work
    // below the C++ streams.
    ASSERT_EQ(write(2, noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
    (void)host.wait_until(host.now() + from_nanoseconds(20ms));
    host.present(Screen{}, true);
    // The offset of the end is the file's size.
    EXPECT_EQ(lseek(file, 0, SEEK_END), 0);  // nothing reached the real stderr yet
  }
  dup2(real_stderr, 2);
  close(real_stderr);
  std::string content(256, '\0');
  // Reads from position 0 whatever the file offset is. Duplicated descriptors share one offset,
  // and the writes have moved it.
  const ssize_t n = pread(file, content.data(), content.size(), 0);
  close(file);
  unlink(path);
  content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(content, "library noise\n");
  EXPECT_EQ(pty.written().find("library noise"), std::string::npos);
}

TEST(TerminalHost, LinuxConsoleGetsNoSequencesItCannotShow) {
  PtyTerminal pty(80, 25, Answers::Plain);
  const termios before = modes_of(pty.slave());
  {
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr, linux_console()));
    Screen model = steady_screen();
    model.set_cursor_visible(true);
    host.present(model, true);
  }
  ASSERT_TRUE(pty.wait_for_written("\x1b[H\x1b[2J"));
  const std::string w = pty.written();
  // In turn: the alternate screen, the cursor shape (its sequence ends in a space and `q`), the
  // keyboard query and 24-bit foreground colour.
  EXPECT_EQ(w.find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(w.find(" q"), std::string::npos);
  EXPECT_EQ(w.find("\x1b[?u"), std::string::npos);
  EXPECT_EQ(w.find("38;2;"), std::string::npos);
  EXPECT_TRUE(test::same_modes(modes_of(pty.slave()), before));
}

// tmux where its TMUX is not set (over ssh, say) with TERM=xterm-256color: its answer to
// CSI > 0 q names it, and it repeats only ASCII.
TEST(TerminalHost, TmuxNamedInItsAnswerGetsRepeatForAsciiAlone) {
  for (const Answers answers : {Answers::TmuxWindowOps, Answers::Plain}) {
    const bool tmux = answers == Answers::TmuxWindowOps;
    SCOPED_TRACE(tmux ? "tmux" : "another terminal");
    PtyTerminal pty(80, 25, answers);
    // Repeating is claimed in general. Whether it also holds for characters beyond ASCII is left
    // for the host to settle from the terminal's answer.
    TerminalHost host(ModelClock{}, nullptr, options_for(pty, nullptr, TerminalFeatures{.repeat = true}));
    EXPECT_EQ(host.features().repeat_multibyte, !tmux);
    Screen model;
    // Byte 0xCD is the double line character, U+2550, which takes several bytes in UTF-8. The
    // dashes are ASCII, so one row tries both kinds.
    model.print_text(std::string(30, '\xCD') + std::string(30, '-'));
    host.present(model, true);
    // Cell 60 is the last of the 30 + 30 characters, so once it shows, the whole run has been
    // written.
    ASSERT_TRUE(pty.wait_for([](const VtermScreen& vt) { return vt.cell(1, 60).glyph == U'-'; }));
    const std::string w = pty.written();
    EXPECT_EQ(w.find("\u2550\x1b[") != std::string::npos, !tmux) << "REP after a line character";
    // One dash is printed and repeated 29 times, which makes 30. For tmux the line characters are
    // written out in full, with no escape sequence after them.
    EXPECT_NE(w.find("-\x1b[29b"), std::string::npos);
  }
}

TEST(TerminalHost, NotATerminalEndsWithStatus2) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  TerminalOptions o;
  o.input_fd = p[0];
  o.output_fd = p[1];
  o.capture_stderr = false;
  try {
    TerminalHost host(ModelClock{}, nullptr, o);
    ADD_FAILURE() << "a pipe was taken for a terminal";
  } catch (const HostFatal& f) {
    // Differs from the 128 + n of the signals, and unlike those it comes with a message.
    EXPECT_EQ(f.status, 2);
    EXPECT_FALSE(f.message.empty());
  }
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace veldo::terminal
