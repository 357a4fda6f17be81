#include "console/terminal/terminal_features.hpp"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>

#include "console/terminal/terminfo.hpp"

namespace veldo::terminal {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_linux_console(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

// terminfo strings may carry padding ($<5>) for real terminals of old; a terminal
// emulator needs none, and the bytes would show.
std::string without_padding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t end = s.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Only 7-bit bytes may reach a terminal outside a UTF-8 locale.
bool seven_bit(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
}

// rep is "%p1%c\E[%p2%{1}%-%db" where the terminal has ECMA-48's REP: the character,
// then CSI count-1 b. Any other form is not the sequence we send.
bool is_ecma_repeat(std::string_view rep) { return rep.find("\x1b[") != std::string_view::npos && rep.ends_with('b'); }

LineDrawing line_drawing(const TerminfoAnswers& ti) {
  LineDrawing lines{without_padding(ti.enable_lines), without_padding(ti.enter_lines), without_padding(ti.exit_lines),
                    ti.line_pairs};
  if (!seven_bit(lines.enable) || !seven_bit(lines.enter) || !seven_bit(lines.exit) || !seven_bit(lines.pairs)) {
    return {};
  }
  return lines;
}

// A name shown in a message: printable ASCII only, and not without end.
std::string shown_name(std::string_view term) {
  std::string out;
  for (const char c : term.substr(0, 64)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = is_utf8_codeset(nl_langinfo(CODESET));
  } else {
    // A locale that is named but not installed: its name says what the user meant, as
    // tmux reads it.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') {
        utf8 = locale_name_says_utf8(value);
        break;
      }
    }
  }
  // The rest of the program keeps the C locale's rules (numbers, character classes).
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace

char LineDrawing::byte_for(char letter) const {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const char to = pairs[i + 1];
    if (pairs[i] == letter) return to > 0x20 && to < 0x7F ? to : 0;
  }
  return 0;
}

std::string unusable_terminal(const TerminalEnvironment& env) {
  if (!env.term || env.term->empty()) {
    return "veldo: TERM is not set; it names the terminal's type (for example TERM=xterm-256color)";
  }
  if (*env.term == "dumb" || (env.terminfo.found && !env.terminfo.cursor_addressing)) {
    return "veldo: the terminal TERM=" + shown_name(*env.term) + " cannot place the cursor";
  }
  // vt52 and its kind place it with sequences of their own, which the screen is not drawn in.
  if (env.terminfo.found && !env.terminfo.ansi_cursor) {
    return "veldo: the terminal TERM=" + shown_name(*env.term) + " cannot place the cursor the ANSI way";
  }
  return "";
}

std::string assumed_terminal_note(const TerminalEnvironment& env) {
  if (!env.term || env.term->empty() || env.terminfo.found) return "";
  return "veldo: terminfo does not know TERM=" + shown_name(*env.term) + "; it was treated as xterm";
}

ColorMode color_support(const TerminalEnvironment& env) {
  const std::string term = env.term.value_or("");
  const TerminfoAnswers& ti = env.terminfo;
  // The console takes SGR 38;2 but shows the nearest of its 16 colours.
  if (is_linux_console(term)) return ColorMode::Ansi16;
  // vt100, xterm-mono: the entry knows the terminal and gives it no colours.
  if (ti.found && ti.colors < 8 && !ti.direct_colour) return ColorMode::Mono;
  if (ti.direct_colour || ti.colors >= (1 << 24) || term.ends_with("-direct")) return ColorMode::TrueColor;
  if (iequals(env.colorterm, "truecolor") || iequals(env.colorterm, "24bit")) {
    // COLORTERM is inherited by whatever runs inside: GNU screen 4 shows no 24-bit colour
    // and loses it; tmux turns it into what its own terminal shows.
    const bool gnu_screen = env.inside_screen || (term.starts_with("screen") && !env.inside_tmux);
    if (gnu_screen) return ColorMode::Ansi16;
    // Terminals that set COLORTERM name themselves as 256-colour types.
    if (env.inside_tmux || !ti.found || ti.colors >= 256) return ColorMode::TrueColor;
  }
  return ColorMode::Ansi16;
}

TerminalFeatures terminal_features(const TerminalEnvironment& env) {
  const std::string term = env.term.value_or("");
  const TerminfoAnswers& ti = env.terminfo;
  TerminalFeatures f;
  f.colors = color_support(env);
  f.bright_backgrounds = f.colors == ColorMode::TrueColor || (ti.found && ti.colors >= 16);
  // TERM names the outer terminal where a user sets it so inside tmux or GNU screen: tmux
  // 3.3a repeats only an ASCII character, and GNU screen's own entries have no REP.
  f.repeat = ti.found && is_ecma_repeat(ti.repeat) && !env.inside_screen;
  f.repeat_multibyte = !env.inside_tmux;
  f.utf8 = env.utf8_locale;
  if (ti.found) {
    f.lines = line_drawing(ti);
    // Only what the entry has, beyond what every ANSI terminal takes.
    f.column_address = ti.moves_to_column;
    f.hide_cursor = ti.hides_cursor;
    f.cursor_shape = ti.shapes_cursor;
    const std::string enter = without_padding(ti.enter_screen);
    const std::string exit = without_padding(ti.exit_screen);
    f.alternate_screen = !enter.empty() && !exit.empty() && seven_bit(enter) && seven_bit(exit);
    if (f.alternate_screen) {
      f.enter_screen = enter;
      f.exit_screen = exit;
    }
  } else {
    f.alternate_screen = !is_linux_console(term);
  }
  if (is_linux_console(term)) {
    // The Linux console has its own cursor-shape sequence, and takes CSI ? u for
    // something else.
    f.cursor_shape = false;
    f.keyboard_query = false;
  }
  return f;
}

bool is_utf8_codeset(std::string_view codeset) { return iequals(codeset, "UTF-8") || iequals(codeset, "UTF8"); }

bool locale_name_says_utf8(std::string_view name) {
  // language_TERRITORY.codeset@modifier
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return is_utf8_codeset(codeset);
}

TerminalEnvironment read_terminal_environment(int fd) {
  TerminalEnvironment env;
  if (const char* t = std::getenv("TERM")) env.term = t;
  if (const char* c = std::getenv("COLORTERM")) env.colorterm = c;
  env.inside_tmux = std::getenv("TMUX") != nullptr;
  env.inside_screen = std::getenv("STY") != nullptr;
  env.utf8_locale = locale_is_utf8();
  if (env.term && !env.term->empty()) env.terminfo = ask_terminfo(*env.term, fd);
  return env;
}

}  // namespace veldo::terminal
