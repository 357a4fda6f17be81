#pragma once
#include <functional>

#include "console/console.hpp"

namespace veldo {

// Where a frame stands: rows top..bottom, and columns left..right+2, the blank margins
// included (the border itself stands in columns left+1 and right+1).
struct FrameBox {
  int top = 1;
  int bottom = 1;
  int left = 1;
  int right = 1;
};

// A filled panel with a double-line border and a one-blank margin left and right, in the
// colours given. Leaves those colours in force and the cursor at column 1 of the row below.
void draw_frame(Console& con, PcColour foreground, PcColour background, const FrameBox& box);

enum class KeyCaption { F1, Space, DownArrow };

// A workout screen's heading: the frame, then from `text_column` of the frame's middle row
// what `write_text` writes in white on black (background 8), the F1 caption and " exits ". Leaves the colours
// at 7 on 0.
void draw_heading(Console& con, PcColour foreground, PcColour background, const FrameBox& box, int text_column,
                  const std::function<void()>& write_text);

// The key's name in yellow on red at the cursor; leaves the colours at 7 on 0.
void draw_key_caption(Console& con, KeyCaption caption);

}  // namespace veldo
