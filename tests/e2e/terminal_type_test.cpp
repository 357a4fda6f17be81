// The built program on terminals that are not xterms in UTF-8: a terminal type that cannot
// place the cursor is refused before anything is drawn; outside a UTF-8 locale nothing but
// ASCII reaches the terminal, the frames in its line-drawing set.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_session.hpp"
#include "support/screen_match.hpp"
#include "support/temp_dir.hpp"

namespace veldo::test {
namespace {

using namespace std::chrono_literals;

// The control sequences written (CSI, its parameters and its final byte), in order.
std::vector<std::string> csi_sequences(const std::string& out) {
  std::vector<std::string> all;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || out[end] > 0x7E)) ++end;
    if (end < out.size()) all.push_back(out.substr(at + 1, end - at));
  }
  return all;
}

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
      EXPECT_TRUE(sgr == "0" || sgr == "7" || sgr == "") << "SGR " << sgr << ": a VT100 has no SGR 27";
    }
    EXPECT_NE(written.find("\x1b[7m"), std::string::npos);
    p.ends_by_signal(SIGTERM, 250ms);
    EXPECT_EQ(p.err(), "");
  }
}

// What the terminfo entries of Debian's ncurses-base lack, and so must never be sent: CSI n
// G (hpa), cursor hiding (civis), cursor shapes (Ss), REP (rep), a second screen (smcup).
TEST(TerminalType, EachTypeIsSentOnlyWhatItsEntryHas) {
  struct Row {
    const char* term;
    bool column, hide, shape, repeat;
    const char* second_screen;  // "" for none
  };
  const Row rows[] = {
      {"vt100", false, false, false, false, ""},
      {"vt220", false, true, false, false, ""},
      {"xterm-mono", false, false, false, false, "[?47h"},
      {"screen", true, true, false, false, "[?1049h"},
      {"linux", true, true, false, false, ""},
      {"xterm-256color", true, true, true, true, "[?1049h"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.term);
    Launch l;
    l.env.emplace_back("TERM", r.term);
    l.env.emplace_back("VELDO_AUDIO_DEVICE", "null");
    ProgramSession p(l);
    // The title, then F1 to the presets and Esc to the custom settings: rows drawn whole
    // and in pieces, the cursor shown and hidden.
    ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.cell(19, 32).glyph == U'A'; }))
        << p.pty().row_text(19);
    p.pty().type("\x1bOP");
    ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return vt.row_text(1).starts_with("Pre-set Choices"); }))
        << p.pty().row_text(1);
    p.pty().type("\x1b");
    ASSERT_TRUE(p.wait_screen([](const VtermScreen& vt) { return screen_has(vt, "Increases"); }))
        << p.pty().row_text(1);
    p.ends_by_signal(SIGTERM, 250ms);
    std::string unknown;
    bool second_screen = false;
    for (const std::string& seq : csi_sequences(p.pty().written())) {
      const char final_byte = seq.back();
      const bool cursor = seq == "[?25l" || seq == "[?25h";
      const bool screen = seq == "[?1049h" || seq == "[?1049l" || seq == "[?47h" || seq == "[?47l";
      second_screen |= seq == r.second_screen;
      if ((final_byte == 'G' && !r.column) || (cursor && !r.hide) || (seq.ends_with(" q") && !r.shape) ||
          (final_byte == 'b' && !r.repeat) || (screen && *r.second_screen == '\0')) {
        unknown += " " + seq;
      }
    }
    EXPECT_EQ(unknown, "");
    EXPECT_EQ(second_screen, *r.second_screen != '\0');
  }
}

// tmux 3.3a repeats only an ASCII character on REP: where the user sets TERM=xterm-256color
// inside it (whose entry has REP), a frame sent as one line character and a REP showed as
// its two corners and one line between. tmux is known by TMUX, or where that is not passed
// on (ssh, sudo) by its answer to CSI > 0 q.
TEST(TerminalType, InsideTmuxWithTheOuterTerminalsTypeTheFramesShowWhole) {
  if (!output_of("command -v tmux")) GTEST_SKIP() << "tmux is not installed";
  for (const char* launch : {"exec env", "exec env -u TMUX"}) {
    SCOPED_TRACE(launch);
    test::TempDir dir;
    // A server of its own, on a socket in the test's folder, without the user's settings.
    const std::string tmux = "env -u TMUX tmux -S " + (dir.path() / "tmux.sock").string() + " -f /dev/null ";
    ASSERT_TRUE(output_of(tmux + "new-session -d -s veldo -x 80 -y 25 '" + launch + " TERM=xterm-256color " +
                          "VELDO_AUDIO_DEVICE=null " + std::string(VELDO_BINARY) + "'"));
    struct ServerEnd {
      std::string tmux;
      ~ServerEnd() { (void)output_of(tmux + "kill-server 2>/dev/null"); }
    } server_end{tmux};
    auto wait_for = [&](const std::string& text) {
      const auto deadline = std::chrono::steady_clock::now() + kScreenDeadline;
      std::string shown;
      while (std::chrono::steady_clock::now() < deadline) {
        shown = output_of(tmux + "capture-pane -p -t veldo").value_or("");
        if (shown.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
      }
      return shown;
    };
    ASSERT_NE(wait_for("AN EXERCISE").find("AN EXERCISE"), std::string::npos);
    ASSERT_TRUE(output_of(tmux + "send-keys -t veldo F1"));
    ASSERT_NE(wait_for("Pre-set Choices").find("Pre-set Choices"), std::string::npos);
    ASSERT_TRUE(output_of(tmux + "send-keys -t veldo Escape"));
    std::string frame = "\u2554";
    for (int i = 0; i < 37; ++i) frame += "\u2550";
    frame += "\u2557";
    const std::string shown = wait_for(frame);
    EXPECT_NE(shown.find(frame), std::string::npos) << shown;
    EXPECT_NE(shown.find("\u2551       \u2193 selects item to change      \u2551"), std::string::npos) << shown;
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
