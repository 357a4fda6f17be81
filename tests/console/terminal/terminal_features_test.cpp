/*
 * Checks which features, colour mode and messages follow from a terminal's type name, its
 * environment and terminfo's answers. The builders at the top hold such answers as literals,
 * several of them made by changing fields of another, and env() wraps one into an environment that
 * a test can adjust further. The tests built on these literals need no terminfo database. Two
 * tests near the end call ask_terminfo instead, so they depend on the entries installed on the
 * machine. Answers written as {} stand for a type that terminfo has no entry for.
 */
#include "console/terminal/terminal_features.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/terminal/terminfo.hpp"

namespace veldo::terminal {
namespace {

// terminfo's answers as Debian's ncurses-base gives them, and one entry it lacks.
TerminfoAnswers xterm_256color() {
  // xterm(), xterm_direct() and xterm_mono() start from this, so a change here reaches them and
  // the tests that use them. The repeat string prints the character once, then asks for the count
  // less one: five x come out as x, then ESC [ 4 b. In line_pairs each drawing name is followed by
  // the byte to send for it.
  return {.found = true,
          .colors = 256,
          .alternate_screen = true,
          .enter_screen = "\x1b[?1049h\x1b[22;0;0t",
          .exit_screen = "\x1b[?1049l\x1b[23;0;0t",
          .cursor_addressing = true,
          .ansi_cursor = true,
          .moves_to_column = true,
          .hides_cursor = true,
          .shapes_cursor = true,
          .repeat = "%p1%c\x1b[%p2%{1}%-%db",
          .line_pairs = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
          .enter_lines = "\x1b(0",
          .exit_lines = "\x1b(B"};
}
TerminfoAnswers xterm() {
  TerminfoAnswers a = xterm_256color();
  // Only the colour count differs from xterm_256color(), so a test that compares the two sees what
  // the count alone decides.
  a.colors = 8;
  return a;
}
TerminfoAnswers xterm_direct() {
  TerminfoAnswers a = xterm_256color();
  // 16777216 colours, eight bits for each of red, green and blue.
  a.colors = 1 << 24;
  a.direct_colour = true;
  return a;
}
TerminfoAnswers tmux_256color() {
  // Line drawing works differently from xterm's here: enable_lines first loads the drawing set
  // into the second slot, and the one-byte shifts 0x0e and 0x0f then switch to it and back. Sent
  // without enable_lines, the shift could show plain letters. No repeat is given, so the feature
  // must come out off. screen() and linux_console() build on this.
  return {.found = true,
          .colors = 256,
          .alternate_screen = true,
          .enter_screen = "\x1b[?1049h",
          .exit_screen = "\x1b[?1049l",
          .cursor_addressing = true,
          .ansi_cursor = true,
          .moves_to_column = true,
          .hides_cursor = true,
          .shapes_cursor = true,
          .line_pairs = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
          .enter_lines = "\x0e",
          .exit_lines = "\x0f",
          .enable_lines = "\x1b(B\x1b)0"};
}
TerminfoAnswers screen() {
  TerminfoAnswers a = tmux_256color();
  a.colors = 8;
  a.shapes_cursor = false;
  return a;
}
TerminfoAnswers linux_console() {
  TerminfoAnswers a = screen();
  a.alternate_screen = false;
  a.enter_screen = a.exit_screen = "";
  a.enable_lines = "\x1b)0";
  return a;
}
TerminfoAnswers vt100() {
  // Fields not named keep their defaults, so this type has no alternate screen, no column
  // addressing and no cursor hiding. The $<2> in enter_lines is terminfo's notation for a delay of
  // two milliseconds, not text to send.
  return {.found = true,
          .cursor_addressing = true,
          .ansi_cursor = true,
          .line_pairs = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
          .enter_lines = "\x0e$<2>",
          .exit_lines = "\x0f",
          .enable_lines = "\x1b(B\x1b)0"};
}
TerminfoAnswers xterm_mono() {
  TerminfoAnswers a = xterm();
  // Minus one is what terminfo gives for a number the entry doesn't have.
  a.colors = -1;
  // The 7 is written as \x37 because a hex escape takes every hex digit that follows: \x1b7 would
  // be read as one number too large for a char. The 8 in exit_screen is written as \x38 for the
  // same reason.
  a.enter_screen = "\x1b\x37\x1b[?47h";  // ESC 7: the cursor saved
  a.exit_screen = "\x1b[2J\x1b[?47l\x1b\x38";
  a.moves_to_column = a.hides_cursor = a.shapes_cursor = false;
  a.repeat.clear();
  return a;
}
// It places the cursor with ESC Y and two bytes.
TerminfoAnswers vt52() {
  // cursor_addressing without ansi_cursor is the combination that must be refused with a message
  // of its own.
  return {.found = true, .cursor_addressing = true, .line_pairs = "``aaffggjjkkllmmnnooppqqrrss"};
}
TerminfoAnswers dumb() { return {.found = true, .colors = -1}; }

// term and colorterm are always set here, if only to an empty string. A test for a variable that
// is not set at all has to start from a plain TerminalEnvironment.
TerminalEnvironment env(const char* term, TerminfoAnswers ti, const char* colorterm = "") {
  TerminalEnvironment e;
  e.term = term;
  e.colorterm = colorterm;
  e.utf8_locale = true;
  e.terminfo = std::move(ti);
  return e;
}

TEST(TerminalFeatures, ColoursFromTerminfoWithColortermTrustedWhereItHolds) {
  struct Row {
    const char* name;
    TerminalEnvironment env;
    ColorMode want;
  };
  // Works on its own copy, so a row can set both flags within the table.
  auto inside = [](TerminalEnvironment e, bool tmux, bool gnu_screen) {
    e.inside_tmux = tmux;
    e.inside_screen = gnu_screen;
    return e;
  };
  // The two screen-256color rows carry the same answers and the same COLORTERM; only the
  // multiplexer flags differ, and they alone turn TrueColor into Ansi16. The xterm rows show the
  // other limit: truecolor is believed with 256 colours but not with 8.
  const Row rows[] = {
      {"xterm-256color, COLORTERM=truecolor", env("xterm-256color", xterm_256color(), "truecolor"),
       ColorMode::TrueColor},
      {"COLORTERM=24bit, any case", env("xterm-256color", xterm_256color(), "24BIT"), ColorMode::TrueColor},
      {"xterm-256color alone", env("xterm-256color", xterm_256color()), ColorMode::Ansi16},
      {"COLORTERM=yes", env("xterm-256color", xterm_256color(), "yes"), ColorMode::Ansi16},
      {"xterm-direct: terminfo's RGB", env("xterm-direct", xterm_direct()), ColorMode::TrueColor},
      {"a -direct entry terminfo lacks", env("foot-direct", {}), ColorMode::TrueColor},
      {"8-colour xterm does not take COLORTERM's word", env("xterm", xterm(), "truecolor"), ColorMode::Ansi16},
      {"tmux converts", inside(env("tmux-256color", tmux_256color(), "truecolor"), true, false), ColorMode::TrueColor},
      {"tmux as screen-256color converts", inside(env("screen-256color", tmux_256color(), "truecolor"), true, false),
       ColorMode::TrueColor},
      {"GNU screen with an inherited COLORTERM",
       inside(env("screen-256color", tmux_256color(), "truecolor"), false, true), ColorMode::Ansi16},
      {"GNU screen without STY", env("screen", screen(), "truecolor"), ColorMode::Ansi16},
      {"Linux console", env("linux", linux_console(), "truecolor"), ColorMode::Ansi16},
      {"no terminfo entry: COLORTERM's word", env("xterm-kitty", {}, "truecolor"), ColorMode::TrueColor},
      {"no terminfo entry, no COLORTERM", env("xterm-kitty", {}), ColorMode::Ansi16},
      // An entry without colours is believed, whatever COLORTERM says.
      {"vt100", env("vt100", vt100()), ColorMode::Mono},
      {"xterm-mono, COLORTERM=truecolor", env("xterm-mono", xterm_mono(), "truecolor"), ColorMode::Mono},
      {"two colours are none",
       env("mono2",
           [] {
             // Two lies just on the far side of the line: it must give Mono, where 8 gives Ansi16.
             auto a = xterm();
             a.colors = 2;
             return a;
           }()),
       ColorMode::Mono},
  };
  for (const Row& r : rows) EXPECT_EQ(color_support(r.env), r.want) << r.name;
}

TEST(TerminalFeatures, WhatEachTerminalGets) {
  const TerminalFeatures x = terminal_features(env("xterm-256color", xterm_256color()));
  EXPECT_TRUE(x.bright_backgrounds && x.repeat && x.utf8 && x.alternate_screen && x.cursor_shape && x.keyboard_query);
  EXPECT_EQ(x.lines.enter, "\x1b(0");
  EXPECT_EQ(x.lines.byte_for('q'), 'q');

  const TerminalFeatures eight = terminal_features(env("xterm", xterm()));
  EXPECT_FALSE(eight.bright_backgrounds);
  EXPECT_TRUE(eight.repeat);
  const TerminalFeatures direct = terminal_features(env("xterm", xterm(), ""));
  EXPECT_FALSE(direct.bright_backgrounds);
  EXPECT_TRUE(terminal_features(env("xterm-direct", xterm_direct())).bright_backgrounds);

  const TerminalFeatures tmux = terminal_features(env("tmux-256color", tmux_256color()));
  EXPECT_TRUE(tmux.bright_backgrounds);
  EXPECT_FALSE(tmux.repeat);
  EXPECT_EQ(tmux.lines.enable, "\x1b(B\x1b)0");
  EXPECT_EQ(tmux.lines.enter, "\x0e");

  const TerminalFeatures console = terminal_features(env("linux", linux_console()));
  EXPECT_FALSE(console.bright_backgrounds || console.repeat || console.alternate_screen);
  EXPECT_FALSE(console.cursor_shape || console.keyboard_query);

  const TerminalFeatures old = terminal_features(env("vt100", vt100()));
  EXPECT_FALSE(old.alternate_screen);
  // The answer held 0x0e followed by $<2>; only the shift byte may be left, or the delay mark
  // would be printed as text.
  EXPECT_EQ(old.lines.enter, "\x0e") << "padding is for real terminals of old";
  EXPECT_EQ(old.lines.byte_for('j'), 'j');
  // A name without a pair gives the number 0, not the character. This list has no pair for '0',
  // though the one in tmux_256color() has.
  EXPECT_EQ(old.lines.byte_for('0'), 0);
  // Without colours no colour shows the same in front and behind.
  for (int colour : {0, 7, 15}) EXPECT_FALSE(old.same_behind(colour)) << colour;

  // An entry terminfo lacks: what xterm's family shows, nothing more.
  const TerminalFeatures unknown = terminal_features(env("xterm-kitty", {}));
  EXPECT_TRUE(unknown.alternate_screen);
  EXPECT_FALSE(unknown.bright_backgrounds || unknown.repeat || unknown.lines.available());

  TerminalEnvironment c = env("xterm-256color", xterm_256color());
  c.utf8_locale = false;
  EXPECT_FALSE(terminal_features(c).utf8);
}

TEST(TerminalFeatures, OnlyEcmaRepeatAndSevenBitLineDrawingAreTaken) {
  TerminfoAnswers odd = xterm_256color();
  odd.repeat = "%p1%c\x1b[%p2%dX";  // not CSI n b
  EXPECT_FALSE(terminal_features(env("odd", odd)).repeat);
  odd.enter_lines = "\x0e\x9b";  // a C1 byte
  EXPECT_FALSE(terminal_features(env("odd", odd)).lines.available());
  // Starts again from good answers, since enter_lines is still spoilt and would hide whether the
  // missing exit_lines is enough by itself.
  odd = xterm_256color();
  // With no way back, text after the first line drawn would stay in the drawing set.
  odd.exit_lines.clear();
  EXPECT_FALSE(terminal_features(env("odd", odd)).lines.available());
  // A pair whose byte is a control is no pair.
  const LineDrawing lines{"", "\x0e", "\x0f", "q\x1bx"};
  // The string is three bytes: q paired with ESC, then an x with no partner. So q is refused for
  // its control byte, and l is simply not listed.
  EXPECT_EQ(lines.byte_for('q'), 0);
  EXPECT_EQ(lines.byte_for('l'), 0);
}

TEST(TerminalFeatures, TerminalsThatCannotPlaceTheCursorAreRefused) {
  TerminalEnvironment unset;
  EXPECT_NE(unusable_terminal(unset).find("TERM is not set"), std::string::npos);
  EXPECT_NE(unusable_terminal(env("", {})).find("TERM is not set"), std::string::npos);
  EXPECT_EQ(unusable_terminal(env("dumb", dumb())), "veldo: the terminal TERM=dumb cannot place the cursor");
  // Without an entry dumb is still refused by its name, while xterm-kitty below, also without one,
  // is let through.
  EXPECT_EQ(unusable_terminal(env("dumb", {})), "veldo: the terminal TERM=dumb cannot place the cursor");
  TerminfoAnswers printer = dumb();
  // Having colours doesn't make up for a cursor that cannot be placed.
  printer.colors = 8;
  EXPECT_NE(unusable_terminal(env("lpr", printer)), "");
  // TERM is repeated in a message meant for the terminal, so control bytes must not pass through.
  // ESC and BEL each become a question mark, which leaves the title sequence as plain characters.
  EXPECT_EQ(unusable_terminal(env("bad\x1b]0;x\x07", printer)),
            "veldo: the terminal TERM=bad?]0;x? cannot place the cursor");
  EXPECT_EQ(unusable_terminal(env("xterm-256color", xterm_256color())), "");
  EXPECT_EQ(unusable_terminal(env("vt100", vt100())), "");
  EXPECT_EQ(unusable_terminal(env("xterm-kitty", {})), "") << "no entry: the benefit of the doubt";
  EXPECT_EQ(unusable_terminal(env("vt52", vt52())),
            "veldo: the terminal TERM=vt52 cannot place the cursor the ANSI way");
}

TEST(TerminalFeatures, AnUnknownTypeIsSaidToHaveBeenTreatedAsXterm) {
  EXPECT_EQ(assumed_terminal_note(env("xterm-kitty", {})),
            "veldo: terminfo does not know TERM=xterm-kitty; it was treated as xterm");
  EXPECT_EQ(assumed_terminal_note(env("odd\x1b[2J", {})),
            "veldo: terminfo does not know TERM=odd?[2J; it was treated as xterm");
  for (const TerminalEnvironment& known : {env("xterm-256color", xterm_256color()), env("vt100", vt100())}) {
    EXPECT_EQ(assumed_terminal_note(known), "") << *known.term;
  }
  EXPECT_EQ(assumed_terminal_note(TerminalEnvironment{}), "") << "unset: refused before, nothing to say after";
}

TEST(TerminalFeatures, TerminfoSaysWhereTheCursorIsPlacedTheAnsiWayAndWhereThereIsNoColour) {
  struct Row {
    const char* term;
    bool ansi_cursor;
    bool colours;
  };
  // ncurses-base's entries, padding and all (vt100's cup ends in $<5>).
  const Row rows[] = {
      {"xterm-256color", true, true}, {"linux", true, true},  {"vt100", true, false},
      {"xterm-mono", true, false},    {"vt52", false, false},
  };
  for (const Row& r : rows) {
    const TerminfoAnswers a = ask_terminfo(r.term, STDERR_FILENO);
    // Stops the whole test at a missing entry, as the checks after it would only compare defaults.
    ASSERT_TRUE(a.found) << r.term;
    EXPECT_TRUE(a.cursor_addressing) << r.term;
    EXPECT_EQ(a.ansi_cursor, r.ansi_cursor) << r.term;
    // env() gets no COLORTERM here, so the colour mode comes from the installed entry alone.
    EXPECT_EQ(color_support(env(r.term, a)) != ColorMode::Mono, r.colours) << r.term;
  }
  EXPECT_FALSE(ask_terminfo("veldo-no-such-terminal", STDERR_FILENO).found);
}

// Each sequence beyond the VT100's is sent only where the type's entry has it: read from
// ncurses-base's entries as installed.
TEST(TerminalFeatures, EachTypeGetsTheSequencesItsEntryHas) {
  struct Row {
    const char* term;
    bool column_address, hide_cursor, cursor_shape, repeat, alternate_screen;
    const char* enter_screen;
  };
  const Row rows[] = {
      {"xterm-256color", true, true, true, true, true, "\x1b[?1049h\x1b[22;0;0t"},
      {"xterm", true, true, true, true, true, "\x1b[?1049h\x1b[22;0;0t"},
      {"tmux-256color", true, true, true, false, true, "\x1b[?1049h"},
      {"tmux", true, true, true, false, true, "\x1b[?1049h"},
      {"screen", true, true, false, false, true, "\x1b[?1049h"},
      {"screen-256color", true, true, false, false, true, "\x1b[?1049h"},
      {"linux", true, true, false, false, false, ""},
      {"vt220", false, true, false, false, false, ""},
      {"vt100", false, false, false, false, false, ""},
      {"xterm-mono", false, false, false, false, true, "\x1b\x37\x1b[?47h"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.term);
    // The whole path in one line: the installed entry is read, wrapped in an environment and
    // turned into features.
    const TerminalFeatures f = terminal_features(env(r.term, ask_terminfo(r.term, STDERR_FILENO)));
    EXPECT_EQ(f.column_address, r.column_address);
    EXPECT_EQ(f.hide_cursor, r.hide_cursor);
    EXPECT_EQ(f.cursor_shape, r.cursor_shape);
    EXPECT_EQ(f.repeat, r.repeat);
    EXPECT_EQ(f.alternate_screen, r.alternate_screen);
    // The empty enter_screen in the rows without an alternate screen is a filler and is not
    // compared.
    if (r.alternate_screen) {
      EXPECT_EQ(f.enter_screen, r.enter_screen);
    }
  }
}

// TERM=xterm-256color set by hand inside a multiplexer names the terminal outside it.
TEST(TerminalFeatures, InsideTmuxRepeatOnlyAsciiAndInsideGnuScreenNone) {
  struct Row {
    const char* where;
    bool tmux, gnu_screen;
    bool repeat, multibyte;
  };
  // The answers are the same in each row, so the flags alone must limit repeat.
  const Row rows[] = {
      {"on its own", false, false, true, true},
      {"inside tmux", true, false, true, false},
      {"inside GNU screen", false, true, false, true},
  };
  for (const Row& r : rows) {
    TerminalEnvironment e = env("xterm-256color", xterm_256color());
    e.inside_tmux = r.tmux;
    e.inside_screen = r.gnu_screen;
    const TerminalFeatures f = terminal_features(e);
    EXPECT_EQ(f.repeat, r.repeat) << r.where;
    // repeat_multibyte is compared only where repeat is on, so the true in the GNU screen row is
    // not checked.
    if (f.repeat) {
      EXPECT_EQ(f.repeat_multibyte, r.multibyte) << r.where;
    }
  }
}

TEST(TerminalFeatures, Utf8FromTheCodesetOrTheLocaleName) {
  // Case and the hyphen don't matter, but the number does: UTF-16 is refused.
  for (const char* yes : {"UTF-8", "utf-8", "UTF8", "utf8"}) EXPECT_TRUE(is_utf8_codeset(yes)) << yes;
  for (const char* no : {"ANSI_X3.4-1968", "ISO-8859-1", "", "UTF-16"}) EXPECT_FALSE(is_utf8_codeset(no)) << no;
  for (const char* yes : {"en_GB.UTF-8", "C.utf8", "de_DE.UTF-8@euro"}) EXPECT_TRUE(locale_name_says_utf8(yes)) << yes;
  // A bare UTF-8 is a codeset, not a locale name: the codeset counts only after a dot, as in
  // C.utf8, and a modifier such as @euro may follow it.
  for (const char* no : {"C", "POSIX", "en_US", "en_US.ISO-8859-1", "UTF-8"}) {
    EXPECT_FALSE(locale_name_says_utf8(no)) << no;
  }
}

}  // namespace
}  // namespace veldo::terminal
