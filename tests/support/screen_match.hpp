#pragma once
// Compares what a terminal emulator shows with the 80 x 25 model.
#include <string>

#include "console/cycles.hpp"
#include "console/screen.hpp"
#include "console/terminal/renderer.hpp"
#include "console/terminal/terminal_features.hpp"
#include "support/vterm_screen.hpp"

namespace veldo::test {

VtermColour expected_colour(terminal::ColorMode mode, int pc);

// The first difference between the emulator and the model (drawn centred, in the blink
// phase of `now`), or "" when every cell, colour and the cursor agree, as a terminal with
// `features` shows them: a full block may show as a blank in its colour where that colour
// looks the same behind text, and outside UTF-8 the glyphs are ASCII and line drawing.
std::string mismatch(const VtermScreen& vt, const Screen& model, const terminal::TerminalFeatures& features,
                     Cycles now);
inline std::string mismatch(const VtermScreen& vt, const Screen& model, terminal::ColorMode mode, Cycles now) {
  return mismatch(vt, model, terminal::TerminalFeatures{.colors = mode}, now);
}

// A screen full of every code: boxes, blocks, arrows and markers in all colour pairs,
// some of them blinking unless `blinking` is false; the cursor hidden.
Screen glyph_screen(bool blinking = true);

}  // namespace veldo::test
