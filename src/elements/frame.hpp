#pragma once
#include "console/console.hpp"

namespace veldo {

// A filled panel with a double-line border and a one-blank margin left and right. It covers
// rows top..bottom and columns left..right+2, and leaves the frame's colours in force and
// the cursor at column 1 of the row below it.
void draw_frame(Console& con, int foreground, int background, int top, int bottom, int left, int right);

enum class KeyCaption { F1, Space, DownArrow };

// The key's name in yellow on red at the cursor; leaves the colours at 7 on 0.
void draw_key_caption(Console& con, KeyCaption caption);

}  // namespace veldo
