#pragma once
// terminfo's answers for one terminal type, through libtinfo. Kept apart because <term.h>
// defines every capability's name (`colors`, `lines`, `columns`...) as a macro.
#include <string>

#include "console/terminal/terminal_features.hpp"

namespace veldo::terminal {

// What terminfo knows of `term`; `found` is false where it has no entry. `fd` is the
// terminal, which terminfo may ask for its size.
TerminfoAnswers ask_terminfo(const std::string& term, int fd);

}  // namespace veldo::terminal
