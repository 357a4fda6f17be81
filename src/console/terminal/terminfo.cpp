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
  a.alternate_screen = !string_capability("smcup").empty();
  const std::string cup = string_capability("cup");
  a.cursor_addressing = !cup.empty();
  if (a.cursor_addressing) {
    // The entry's own sequence for row 5, column 10, padding left out.
    const char* moved = tiparm(cup.c_str(), 4, 9);
    std::string sample = moved != nullptr ? moved : "";
    if (const std::size_t pad = sample.find("$<"); pad != std::string::npos) sample.erase(pad);
    a.ansi_cursor = sample == "\x1b[5;10H";
  }
  a.repeat = string_capability("rep");
  a.line_pairs = string_capability("acsc");
  a.enter_lines = string_capability("smacs");
  a.exit_lines = string_capability("rmacs");
  a.enable_lines = string_capability("enacs");
  del_curterm(cur_term);
  return a;
}

}  // namespace veldo::terminal
