#pragma once
// Turns the bytes a terminal sends into key presses. Pure: the caller passes the bytes and
// the time they arrived, and lets time run out with advance(), so that a lone Esc (which no
// byte follows within 50 ms) and stalled sequences are decided by a clock the caller owns.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cycles.hpp"
#include "console/keys.hpp"

namespace veldo::terminal {

// An answer of the terminal to a query. Replies are never keys.
struct TerminalReply {
  enum class Kind : std::uint8_t {
    KeyboardFlags,     // CSI ? flags u: the kitty keyboard protocol is there
    DeviceAttributes,  // CSI ? ... c: every terminal answers CSI c
    CursorPosition,    // CSI row ; column R
    WindowSize,        // CSI 8 ; rows ; columns t: xterm's answer to CSI 18 t
    Name,              // DCS > | name ST: the answer to CSI > 0 q, such as "tmux 3.3a"
    Other,             // secondary attributes, mode reports
  };
  Kind kind = Kind::Other;
  int first = 0;   // the flags, or the row (or rows)
  int second = 0;  // the column (or columns)
  std::string name{};
  bool operator==(const TerminalReply&) const = default;
};

class KeyDecoder {
 public:
  // A lone ESC is the Esc key once this much time has passed without a following byte.
  static constexpr Cycles kEscTimeout = from_nanoseconds(std::chrono::milliseconds(50));
  // A sequence that stalls this long after its last byte is dropped.
  static constexpr Cycles kSequenceTimeout = from_nanoseconds(std::chrono::milliseconds(250));
  // A bracketed paste whose end marker never comes ends after this much quiet.
  static constexpr Cycles kPasteTimeout = from_nanoseconds(std::chrono::seconds(1));
  // Longer sequences are garbage: the rest of them is skipped.
  static constexpr std::size_t kMaxSequence = 96;
  // A control string (DCS, SOS, PM, APC, OSC) that runs longer than this without its end is
  // given up and what follows reads as input again: far more than any terminal's answer to a
  // query, and a stray ESC P typed as Alt+Shift+P cannot swallow the keyboard for long.
  static constexpr std::size_t kMaxString = 1024;

  void feed(std::string_view bytes, Cycles now);
  // Lets time run to `now`: times out a lone ESC or a stalled sequence.
  void advance(Cycles now);
  // When advance() would next change something; nullopt while nothing is pending.
  std::optional<Cycles> deadline() const;

  bool has_presses() const { return !presses_.empty(); }
  std::vector<KeyPress> take_presses();
  std::vector<TerminalReply> take_replies();

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,     // after ESC
    Csi,        // after ESC [
    CsiIgnore,  // a CSI sequence too long or malformed: skip to its final byte
    Ss3,        // after ESC O
    LinuxFn,    // after ESC [ [
    String,     // DCS, SOS, PM, APC, OSC: skipped up to ST (ESC backslash), or BEL for OSC
    StringEsc,  // ESC inside a string
    X10Mouse,   // the three characters after CSI M
    Paste,      // between the bracketed-paste markers
    Utf8,       // inside a multi-byte character
  };

  void byte(std::uint8_t b, Cycles now);
  void ground(std::uint8_t b);
  void escape(std::uint8_t b);
  void csi(std::uint8_t b);
  void ss3(std::uint8_t b);
  void linux_fn(std::uint8_t b);
  void string(std::uint8_t b);
  void string_esc(std::uint8_t b);
  void x10_mouse(std::uint8_t b);
  void paste(std::uint8_t b);
  void utf8(std::uint8_t b);
  void time_out();
  void dispatch_csi(std::uint8_t final_byte);
  void dispatch_kitty(std::string_view params);
  void lookup(std::string_view key, int event);
  void emit(KeyPress p) { presses_.push_back(std::move(p)); }
  void emit_char(char32_t c);
  void start(State s);

  State state_ = State::Ground;
  Cycles last_byte_{};
  // The sequence being read: parameter bytes of CSI and SS3 and their private prefix.
  char buffer_[kMaxSequence] = {};
  std::size_t length_ = 0;
  char prefix_ = 0;
  char intermediate_ = 0;
  std::size_t paste_match_ = 0;
  std::size_t string_length_ = 0;
  bool bel_ends_string_ = false;
  bool device_string_ = false;  // a DCS, whose start is kept in buffer_
  int mouse_left_ = 0;          // characters of an X10 mouse report still to come
  bool mouse_lead_ = false;     // its last byte may begin a two-byte UTF-8 character
  char32_t code_point_ = 0;
  int utf8_left_ = 0;

  std::vector<KeyPress> presses_;
  std::vector<TerminalReply> replies_;
};

}  // namespace veldo::terminal
