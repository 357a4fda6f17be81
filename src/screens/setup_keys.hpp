#pragma once
// How the setup screens read a key text: upper-cased first, with the digits 2, 4 and 6
// standing in for the down, left and right arrows.
#include <cstdint>

#include "console/keys.hpp"

namespace veldo {

// Only a..z change, each character on its own, the scan code of a two-character text too:
// so a scan code of 112 reads as 80 (down), 107 as 75 (left) and 109 as 77 (right).
inline KeyText upper_cased(KeyText key) {
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

inline bool is_scan_key(const KeyText& key, std::uint8_t code) {
  return key.size() == 2 && static_cast<std::uint8_t>(key[1]) == code;
}

inline bool is_down_key(const KeyText& key) { return key == "2" || is_scan_key(key, scan::kDown); }
inline bool is_left_key(const KeyText& key) { return key == "4" || is_scan_key(key, scan::kLeft); }
inline bool is_right_key(const KeyText& key) { return key == "6" || is_scan_key(key, scan::kRight); }

}  // namespace veldo
