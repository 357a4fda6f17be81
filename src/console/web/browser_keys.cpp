#include "console/web/browser_keys.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "console/pc_display.hpp"

namespace veldo::web {
namespace {

// KeyboardEvent.key names of the keys that type no character.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 19> kScanKeys = {{
    {"ArrowUp", scan::kUp},
    {"ArrowLeft", scan::kLeft},
    {"ArrowRight", scan::kRight},
    {"ArrowDown", scan::kDown},
    {"Home", scan::kHome},
    {"End", scan::kEnd},
    {"PageUp", scan::kPageUp},
    {"PageDown", scan::kPageDown},
    {"Insert", scan::kInsert},
    {"Delete", scan::kDelete},
    {"F2", scan::kF2},
    {"F3", scan::kF2 + 1},
    {"F4", scan::kF2 + 2},
    {"F5", scan::kF2 + 3},
    {"F6", scan::kF2 + 4},
    {"F7", scan::kF2 + 5},
    {"F8", scan::kF2 + 6},
    {"F9", scan::kF2 + 7},
    {"F10", scan::kF2 + 8},
}};

// Modifier keys pressed alone; "OS" is older Firefox's name for Meta.
constexpr std::array<std::string_view, 6> kModifierKeys = {"Shift", "Control", "Alt", "AltGraph", "Meta", "OS"};

// The one code point of `key`, or nullopt when it is a name ("Enter") or not UTF-8.
std::optional<char32_t> single_code_point(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(key[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || key.size() != length) return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

BrowserPress text(char c) { return {KeyPress::key(char_key(c))}; }

}  // namespace

std::optional<BrowserPress> browser_press(const BrowserKey& e) {
  for (std::string_view m : kModifierKeys) {
    // Holding a modifier repeats its keydown; a repeat is not a new press.
    if (e.key == m) {
      if (e.repeat) return std::nullopt;
      return BrowserPress{KeyPress::modifier(), false};
    }
  }
  if (e.key == "F1") return BrowserPress{KeyPress::quit_key()};
  for (const auto& [name, code] : kScanKeys)
    if (e.key == name) return BrowserPress{KeyPress::key(scan_key(code))};
  if (e.key == "Escape") return text('\x1b');
  if (e.key == "Enter") return text('\r');
  if (e.key == "Backspace") return text('\b');
  if (e.key == "Tab") return e.shift ? BrowserPress{KeyPress::key(scan_key(scan::kShiftTab))} : text('\t');

  const std::optional<char32_t> c = single_code_point(e.key);
  if (!c) return std::nullopt;  // Dead, Unidentified, CapsLock and other names
  // AltGr reaches the page as Ctrl and Alt together, with the character it types.
  const bool alt_gr = e.ctrl && e.alt;
  if (!alt_gr && e.ctrl && (*c == 'c' || *c == 'C')) return BrowserPress{KeyPress::quit_key()};  // as on the terminal
  if (e.meta) return std::nullopt;  // the system's shortcuts
  if (!alt_gr && (e.ctrl || e.alt)) {
    if (!is_letter(*c)) return std::nullopt;
    if (e.alt) return BrowserPress{KeyPress::key(scan_key(letter_scan_code(static_cast<char>(*c))))};
    return BrowserPress{KeyPress::key(char_key(static_cast<char>(*c & 0x1F))), false};
  }
  const std::optional<std::uint8_t> code = unicode_to_cp437(*c);
  if (!code) return std::nullopt;
  return text(static_cast<char>(*code));
}

}  // namespace veldo::web
