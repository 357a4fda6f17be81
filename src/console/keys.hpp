#pragma once
// What the keyboard reports. A key text is what poll_key returns: one character for a key
// that types one, or character 0 followed by the scan code for the others.
#include <cstdint>
#include <string>

#include "console/cycles.hpp"

namespace veldo {

using KeyText = std::string;

namespace scan {
inline constexpr std::uint8_t kUp = 72, kLeft = 75, kRight = 77, kDown = 80;
inline constexpr std::uint8_t kHome = 71, kEnd = 79, kPageUp = 73, kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82, kDelete = 83, kShiftTab = 15;
inline constexpr std::uint8_t kF2 = 60;  // F2..F10 are 60..68
}  // namespace scan

inline constexpr char kEsc = '\x1B';

inline KeyText char_key(char c) { return KeyText(1, c); }

// The text that F1 reads as while the quit trap is off; the backslash key types it too.
inline constexpr char kQuitKeyText = '\\';
inline bool is_quit_key(const KeyText& key) { return key.size() == 1 && key[0] == kQuitKeyText; }
inline KeyText scan_key(std::uint8_t code) {
  KeyText t(2, '\0');
  t[1] = static_cast<char>(code);
  return t;
}

// One key going down, as the host saw it.
struct KeyPress {
  enum class Kind : std::uint8_t {
    Text,      // a key of the queue; `text` holds its key text
    QuitKey,   // F1: an event while the quit trap is on, "\" otherwise
    Modifier,  // Shift, Ctrl or Alt alone: ends a sleep, never queued
  };
  Kind kind = Kind::Text;
  KeyText text;

  static KeyPress key(KeyText t) { return {Kind::Text, std::move(t)}; }
  static KeyPress quit_key() { return {Kind::QuitKey, {}}; }
  static KeyPress modifier() { return {Kind::Modifier, {}}; }
  bool operator==(const KeyPress&) const = default;
};

struct TimedPress {
  Cycles at;
  KeyPress press;
};

// Scan codes of the letter keys, for Alt with a letter.
std::uint8_t letter_scan_code(char letter);

}  // namespace veldo
