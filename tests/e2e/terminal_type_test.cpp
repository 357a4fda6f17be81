// The built program on terminals that are not xterms in UTF-8: a terminal type that cannot
// place the cursor is refused before anything is drawn; outside a UTF-8 locale nothing but
// ASCII reaches the terminal, the frames in its line-drawing set.
#include <gtest/gtest.h>

#include <chrono>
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
