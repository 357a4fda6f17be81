#include "console/terminal/terminfo.hpp"

// Last: its capability macros would rename anything declared after it.
#include <term.h>

namespace veldo::terminal {
namespace {

// tigetstr answers (char*)-1 for a name that is no string capability, and null for one
// the entry lacks.
std::string string_capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

// A parameterized capability with these parameters, padding left out; "" where absent.
std::string with_parameters(const std::string& capability, int p1, int p2 = 0) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), p1, p2);
  std::string out = s != nullptr ? s : "";
  if (const std::size_t pad = out.find("$<"); pad != std::string::npos) out.erase(pad);
  return out;
}

}  // namespace

TerminfoAnswers ask_terminfo(const std::string& term, int fd) {
  TerminfoAnswers a;
  int error = 0;
  // With an error slot, setupterm prints nothing and never exits.
  if (setupterm(term.c_str(), fd, &error) != 0) return a;
  a.found = true;
  a.colors = tigetnum("colors");
  if (a.colors < 0) a.colors = -1;
  // RGB is a flag in most entries, a number or a string in a few; Tc is tmux's own flag.
  a.direct_colour =
      tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || !string_capability("RGB").empty() || tigetflag("Tc") > 0;
  a.enter_screen = string_capability("smcup");
  a.exit_screen = string_capability("rmcup");
  a.alternate_screen = !a.enter_screen.empty();
  const std::string cup = string_capability("cup");
  a.cursor_addressing = !cup.empty();
  // The entries' own sequences, for row 5, column 10 or shape 3, padding left out.
  a.ansi_cursor = a.cursor_addressing && with_parameters(cup, 4, 9) == "\x1b[5;10H";
  a.moves_to_column = with_parameters(string_capability("hpa"), 9) == "\x1b[10G";
  a.hides_cursor = string_capability("civis").find("\x1b[?25l") != std::string::npos &&
                   string_capability("cnorm").find("\x1b[?25h") != std::string::npos;
  a.shapes_cursor = with_parameters(string_capability("Ss"), 3) == "\x1b[3 q";
  a.repeat = string_capability("rep");
  a.line_pairs = string_capability("acsc");
  a.enter_lines = string_capability("smacs");
  a.exit_lines = string_capability("rmacs");
  a.enable_lines = string_capability("enacs");
  del_curterm(cur_term);
  return a;
}

}  // namespace veldo::terminal
