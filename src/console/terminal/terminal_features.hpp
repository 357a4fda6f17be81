#pragma once
// What the terminal can show, decided from the environment and from terminfo's answers.
// The decisions are pure functions of those answers; read_terminal_environment alone asks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldo::terminal {

enum class ColorMode : std::uint8_t {
  Ansi16,     // SGR 30-37, 90-97 and 40-47, 100-107: the terminal's own palette
  TrueColor,  // SGR 38;2 and 48;2 with the PC's own colours
  Mono,       // no colours: reverse video (SGR 7) where the lighter colour is behind
};

// What terminfo says of $TERM. `found` is false where it has no entry (or no database).
struct TerminfoAnswers {
  bool found = false;
  int colors = -1;                 // colors; -1 where absent
  bool direct_colour = false;      // RGB or Tc: takes SGR 38;2 and 48;2
  bool alternate_screen = false;   // smcup
  std::string enter_screen{};      // smcup
  std::string exit_screen{};       // rmcup
  bool cursor_addressing = false;  // cup
  bool ansi_cursor = false;        // cup is CSI row ; column H, as the renderer sends it
  bool moves_to_column = false;    // hpa is CSI column G
  bool hides_cursor = false;       // civis and cnorm are CSI ? 25 l and h
  bool shapes_cursor = false;      // Ss is CSI n SP q
  std::string repeat{};            // rep
  std::string line_pairs{};        // acsc: the VT100 line-drawing letter, then the terminal's
  std::string enter_lines{};       // smacs
  std::string exit_lines{};        // rmacs
  std::string enable_lines{};      // enacs
};

struct TerminalEnvironment {
  std::optional<std::string> term{};  // $TERM; nullopt where unset
  std::string colorterm{};            // $COLORTERM
  bool inside_tmux = false;           // $TMUX: tmux turns 24-bit colour into what its client shows
  bool inside_screen = false;         // $STY: GNU screen 4 passes no 24-bit colour on
  bool utf8_locale = false;           // the character set of LC_CTYPE
  TerminfoAnswers terminfo{};
};

// The VT100 line-drawing set where the terminal has one: how to switch to it and back,
// and what to send in it for each VT100 letter (`q` a horizontal line, `l` a corner...).
struct LineDrawing {
  std::string enable{};  // once, before the first switch (designates the set)
  std::string enter{};
  std::string exit{};
  std::string pairs{};
  bool available() const { return !enter.empty() && !exit.empty(); }
  // What to send for the VT100 letter `letter` while switched; 0 where the set lacks it.
  char byte_for(char letter) const;
};

// What the terminal can do beyond plain VT100 drawing. The defaults are what every
// terminal of the xterm family shows; detection only ever takes some away or adds REP.
struct TerminalFeatures {
  ColorMode colors = ColorMode::Ansi16;
  // SGR 100-107 show the bright colours behind text: a full block then looks like a blank
  // with its colour as background. Direct colour always can.
  bool bright_backgrounds = false;
  bool repeat = false;  // REP (CSI n b) repeats the character before it
  // REP repeats a character of more than one byte too: tmux 3.3a repeats ASCII alone.
  bool repeat_multibyte = true;
  bool utf8 = true;              // the locale's character set; otherwise ASCII only
  LineDrawing lines{};           // used only where `utf8` is false
  bool alternate_screen = true;  // the second screen, entered and left as below
  std::string enter_screen = "\x1b[?1049h";
  std::string exit_screen = "\x1b[?1049l";
  bool column_address = true;  // CSI n G (a VT100 has none)
  bool hide_cursor = true;     // CSI ? 25 l and h
  bool cursor_shape = true;    // DECSCUSR (CSI n SP q)
  bool keyboard_query = true;  // worth asking for the kitty keyboard protocol

  // Whether PC colour `colour` shows the same as background as it does as foreground.
  bool same_behind(int colour) const {
    return colors != ColorMode::Mono && (colors == ColorMode::TrueColor || colour < 8 || bright_backgrounds);
  }
};

// The one-line reason why the terminal cannot show the program, or "" when it can.
std::string unusable_terminal(const TerminalEnvironment& env);

// What to say after the end where $TERM was run as something else: an unknown type is
// treated as an xterm. "" where there is nothing to say.
std::string assumed_terminal_note(const TerminalEnvironment& env);

ColorMode color_support(const TerminalEnvironment& env);
TerminalFeatures terminal_features(const TerminalEnvironment& env);

// Whether a locale's character set (nl_langinfo(CODESET)) or name ("en_GB.utf8") is UTF-8.
bool is_utf8_codeset(std::string_view codeset);
bool locale_name_says_utf8(std::string_view name);

// Reads $TERM, $COLORTERM, $TMUX, $STY, the locale and terminfo (for the terminal on `fd`):
// once, in main, which hands the host what follows from it.
TerminalEnvironment read_terminal_environment(int fd);

}  // namespace veldo::terminal
