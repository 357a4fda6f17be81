// What a terminal may send besides keys, sent to the built program in a pseudo-terminal:
// none of it is a key press.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "program_session.hpp"

namespace veldo::test {
namespace {

TEST(StraySequences, StringsAndMouseReportsWithSpacesInThemStartNothing) {
  ProgramSession p;
  ASSERT_TRUE(p.full_screen_up());
  ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.cell(9, 11).glyph == U'\u2588'; }))
      << p.pty().row_text(9);
  p.pty().type("\x1bOP");
  ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.row_text(1).starts_with("Pre-set Choices"); }))
      << p.pty().row_text(1);
  // On the preset selection a space takes the marked preset and leads to the set-mode
  // prompt. Behind the strings and reports comes a lone Esc, which opens the custom
  // settings only where none of them was read as a space.
  p.pty().type(
      "\x1bP1$r 0 m\x1b\\"          // DCS: an answer to DECRQSS
      "\x1bX 2 \x1b\\"              // SOS
      "\x1b^ 2 \x1b\\"              // PM
      "\x1b_Ga=q, i=1\x1b\\"        // APC: a kitty graphics answer
      "\x1b]2; 2 \x07"              // OSC ended by BEL
      "\x1b[M !!\x1b[M#!!"          // X10 mouse: button 1 pressed and released at 1,1
      "\x1b[<0;10;5M\x1b[<0;10;5m"  // SGR mouse
      "\x1b[32;10;5M"               // urxvt mouse
      "\x1b[I\x1b[O"                // focus in and out
      "\x1b");
  EXPECT_TRUE(p.wait_screen([](const VtermScreen& vt) { return screen_has(vt, "Increases"); })) << p.pty().row_text(1);
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace veldo::test
