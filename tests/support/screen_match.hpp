#pragma once
// Compares what a terminal emulator shows with the 80 x 25 model.
#include <string>

#include "console/screen.hpp"
#include "console/terminal/renderer.hpp"
#include "console/terminal/terminal_features.hpp"
#include "support/vterm_screen.hpp"

namespace veldo::test {

VtermColour expected_colour(terminal::ColorMode mode, int pc);

// The first difference between the emulator and the model (drawn centred, its blinking
// cells shown or blank as `blink_on` says), or "" when every cell, colour and the cursor agree, as a terminal with
// `features` shows them: a full block may show as a blank in its colour where that colour
// looks the same behind text, a blank never as a block, and outside UTF-8 the glyphs are
// ASCII and line drawing.
std::string mismatch(const VtermScreen& vt, const Screen& model, const terminal::TerminalFeatures& features,
                     bool blink_on);
inline std::string mismatch(const VtermScreen& vt, const Screen& model, terminal::ColorMode mode,
                            bool blink_on = true) {
  return mismatch(vt, model, terminal::TerminalFeatures{.colors = mode}, blink_on);
}

// A screen full of every code: boxes, blocks, arrows and markers in all colour pairs,
// some of them blinking unless `blinking` is false; the cursor hidden.
Screen glyph_screen(bool blinking = true);

}  // namespace veldo::test
