// The built program on terminals that are not xterms in UTF-8: a terminal type that cannot
// place the cursor is refused before anything is drawn; outside a UTF-8 locale nothing but
// ASCII reaches the terminal, the frames in its line-drawing set.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "program_session.hpp"
#include "support/screen_match.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

TEST(TerminalType, ATerminalThatCannotPlaceTheCursorIsRefusedWithStatus2) {
  struct Row {
    const char* term;
    const char* message;
  };
  const Row rows[] = {
      {"dumb", "veldo: the terminal TERM=dumb cannot place the cursor\n"},
      {"", "veldo: TERM is not set; it names the terminal's type (for example TERM=xterm-256color)\n"},
      // It places the cursor with ESC Y and two bytes, not with ESC [ row ; column H.
      {"vt52", "veldo: the terminal TERM=vt52 cannot place the cursor the ANSI way\n"},
  };
  for (const Row& r : rows) {
    Launch l;
    l.env.emplace_back("TERM", r.term);
    ProgramSession p(l);
    EXPECT_EQ(p.wait_for_exit(5s), 2) << r.term;
    EXPECT_EQ(p.err(), r.message);
    EXPECT_EQ(p.pty().written(), "") << r.term;
    EXPECT_TRUE(same_modes(p.modes(), p.modes_before())) << r.term;
  }
}

TEST(TerminalType, WithoutColoursTheTitleShowsInReverseVideoAndNoColourIsSent) {
  for (const char* term : {"xterm-mono", "vt100"}) {
    SCOPED_TRACE(term);
    Launch l;
    l.env.emplace_back("TERM", term);
    l.env.emplace_back("VELDO_AUDIO_DEVICE", "null");
    ProgramSession p(l);
    // The banner's blocks, white on red, lit; the red beside them dark.
    EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) {
      return vt.cell(9, 11).reverse && vt.cell(9, 11).glyph == U' ' && !vt.cell(8, 11).reverse;
    })) << p.pty().row_text(9);
    // The title's own words, white on red, plain.
    EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) {
      return vt.cell(19, 32).glyph == U'A' && !vt.cell(19, 32).reverse;
    })) << p.pty().row_text(19);
    // Every SGR: plain, reverse or not; never a colour.
    const std::string written = p.pty().written();
    for (std::size_t at = written.find("\x1b["); at != std::string::npos; at = written.find("\x1b[", at + 2)) {
      const std::size_t end = written.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || written[end] != 'm') continue;
      const std::string sgr = written.substr(at + 2, end - at - 2);
      EXPECT_TRUE(sgr == "0" || sgr == "7" || sgr == "27") << "SGR " << sgr;
    }
    EXPECT_NE(written.find("\x1b[7m"), std::string::npos);
    p.ends_by_signal(SIGTERM, 250ms);
    EXPECT_EQ(p.err(), "");
  }
}

TEST(TerminalType, AnUnknownTypeRunsAsXtermAndSaysSoAfterTheEnd) {
  Launch l;
  l.env.emplace_back("TERM", "veldo-unknown-terminal");
  l.env.emplace_back("VELDO_AUDIO_DEVICE", "null");
  ProgramSession p(l);
  ASSERT_TRUE(
      p.wait_screen([](const VtermScreen& vt) { return vt.alternate_screen() && vt.cell(19, 32).glyph == U'A'; }));
  EXPECT_EQ(p.err(), "") << "nothing while the screen is up";
  p.ends_by_signal(SIGTERM, 250ms);
  EXPECT_EQ(p.err(), "veldo: terminfo does not know TERM=veldo-unknown-terminal; it was treated as xterm\n");
}

TEST(TerminalType, OutsideUtf8NoByteAbove127AndTheFramesInLineDrawing) {
  Launch l;
  l.env.emplace_back("LC_ALL", "C");
  l.env.emplace_back("VELDO_AUDIO_DEVICE", "null");
  ProgramSession p(l);
  std::string why;
  ASSERT_TRUE(p.open_custom_settings(&why)) << why;
  const std::string written = p.pty().written();
  for (std::size_t i = 0; i < written.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(written[i]), 0x80) << "at byte " << i;
  }
  // xterm's terminfo switches to the line-drawing set with ESC ( 0.
  EXPECT_NE(written.find("\x1b(0"), std::string::npos);
  EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.cell(9, 17).glyph == U'\u250C'; }))
      << "the custom settings' frame, as the line-drawing set shows its corner";
}

}  // namespace
}  // namespace veldo::test
