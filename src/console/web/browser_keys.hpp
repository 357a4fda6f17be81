#pragma once
// What a browser key event reads as. Pure, so that the mapping is tested without a browser.
#include <optional>
#include <string_view>

#include "console/keys.hpp"

namespace veldo::web {

// A keydown event as the page sees it: `key` is KeyboardEvent.key ("F1", "ArrowDown", "a",
// " ", "Shift"), the flags its modifier state.
struct BrowserKey {
  std::string_view key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  bool repeat = false;
};

struct BrowserPress {
  KeyPress press;
  // The browser's own action for the key (help on F1, focus on Tab) is to be prevented.
  // False for Ctrl or Meta with a letter, so that the browser's shortcuts keep working.
  bool prevent_default = true;
};

std::optional<BrowserPress> browser_press(const BrowserKey& event);

}  // namespace veldo::web
