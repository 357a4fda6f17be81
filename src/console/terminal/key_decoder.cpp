#include "console/terminal/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "console/pc_display.hpp"

namespace veldo::terminal {
namespace {

// A key of the alias table, as a value that can live in a constexpr table.
struct Key {
  KeyPress::Kind kind = KeyPress::Kind::Text;
  char ch = 0;            // a key that types a character
  std::uint8_t scan = 0;  // a key that reads as character 0 and a scan code
};

constexpr Key quit_key() { return {KeyPress::Kind::QuitKey, 0, 0}; }
constexpr Key scan_of(std::uint8_t s) { return {KeyPress::Kind::Text, 0, s}; }
constexpr Key char_of(char c) { return {KeyPress::Kind::Text, c, 0}; }

KeyPress press_of(Key k) {
  if (k.kind != KeyPress::Kind::Text) return {k.kind, {}};
  return KeyPress::key(k.scan != 0 ? scan_key(k.scan) : char_key(k.ch));
}

constexpr std::uint8_t fn(int n) { return static_cast<std::uint8_t>(scan::kF2 + n - 2); }

struct Alias {
  std::string_view sequence;  // after ESC; CSI parameters other than the key number dropped
  Key key;
};

// Every escape sequence that stands for a key. CSI keys are looked up as "[" and the final
// byte, or "[" number "~" for the VT220 style; modifier parameters ("1;5A") are dropped
// first, so Ctrl or Shift with a key reads as the key.
constexpr Alias kAliases[] = {
    {"OP", quit_key()},        // F1: xterm, VTE, konsole, tmux (VT100 PF1)
    {"[11~", quit_key()},      // F1: VT220, rxvt
    {"[[A", quit_key()},       // F1: Linux console
    {"[P", quit_key()},        // F1: xterm with a modifier (CSI 1;2P), kitty protocol
    {"OQ", scan_of(fn(2))},    // F2: xterm, VTE
    {"[12~", scan_of(fn(2))},  // F2: VT220, rxvt
    {"[[B", scan_of(fn(2))},   // F2: Linux console
    {"[Q", scan_of(fn(2))},    // F2: xterm with a modifier, kitty protocol
    {"OR", scan_of(fn(3))},    // F3: xterm, VTE
    {"[13~", scan_of(fn(3))},  // F3: VT220, rxvt, kitty protocol
    {"[[C", scan_of(fn(3))},   // F3: Linux console
    {"[R", scan_of(fn(3))},    // F3: xterm with a modifier (a bare CSI R; with two numbers it is a cursor report)
    {"OS", scan_of(fn(4))},    // F4: xterm, VTE
    {"[14~", scan_of(fn(4))},  // F4: VT220, rxvt
    {"[[D", scan_of(fn(4))},   // F4: Linux console
    {"[S", scan_of(fn(4))},    // F4: xterm with a modifier, kitty protocol
    {"[15~", scan_of(fn(5))},  // F5: xterm, rxvt, kitty
    {"[[E", scan_of(fn(5))},   // F5: Linux console
    {"[17~", scan_of(fn(6))},  // F6..F10: xterm, VT220, rxvt, Linux console, kitty
    {"[18~", scan_of(fn(7))},
    {"[19~", scan_of(fn(8))},
    {"[20~", scan_of(fn(9))},
    {"[21~", scan_of(fn(10))},
    {"[A", scan_of(scan::kUp)},  // arrows: normal cursor mode (xterm, VTE, Linux console, rxvt)
    {"[B", scan_of(scan::kDown)},
    {"[C", scan_of(scan::kRight)},
    {"[D", scan_of(scan::kLeft)},
    {"OA", scan_of(scan::kUp)},  // arrows: application cursor mode (xterm, VTE, tmux)
    {"OB", scan_of(scan::kDown)},
    {"OC", scan_of(scan::kRight)},
    {"OD", scan_of(scan::kLeft)},
    {"[a", scan_of(scan::kUp)},  // Shift with the arrows: rxvt
    {"[b", scan_of(scan::kDown)},
    {"[c", scan_of(scan::kRight)},
    {"[d", scan_of(scan::kLeft)},
    {"Oa", scan_of(scan::kUp)},  // Ctrl with the arrows: rxvt
    {"Ob", scan_of(scan::kDown)},
    {"Oc", scan_of(scan::kRight)},
    {"Od", scan_of(scan::kLeft)},
    {"[H", scan_of(scan::kHome)},  // Home, End: xterm normal mode, kitty protocol
    {"[F", scan_of(scan::kEnd)},
    {"OH", scan_of(scan::kHome)},  // Home, End: xterm application mode
    {"OF", scan_of(scan::kEnd)},
    {"[1~", scan_of(scan::kHome)},  // VT220 editing keypad: Linux console, tmux, screen
    {"[2~", scan_of(scan::kInsert)},
    {"[3~", scan_of(scan::kDelete)},
    {"[4~", scan_of(scan::kEnd)},
    {"[5~", scan_of(scan::kPageUp)},
    {"[6~", scan_of(scan::kPageDown)},
    {"[7~", scan_of(scan::kHome)},  // Home, End: rxvt
    {"[8~", scan_of(scan::kEnd)},
    {"[Z", scan_of(scan::kShiftTab)},  // Shift+Tab: xterm, VTE, rxvt, Linux console
    {"Op", char_of('0')},              // numeric keypad in application mode (DECKPAM): xterm, rxvt
    {"Oq", char_of('1')},
    {"Or", char_of('2')},
    {"Os", char_of('3')},
    {"Ot", char_of('4')},
    {"Ou", char_of('5')},
    {"Ov", char_of('6')},
    {"Ow", char_of('7')},
    {"Ox", char_of('8')},
    {"Oy", char_of('9')},
    {"On", char_of('.')},
    {"Oo", char_of('/')},
    {"Oj", char_of('*')},
    {"Om", char_of('-')},
    {"Ok", char_of('+')},
    {"Ol", char_of(',')},
    {"OX", char_of('=')},
    {"OM", char_of('\r')},
};

const Alias* find_alias(std::string_view sequence) {
  for (const Alias& a : kAliases) {
    if (a.sequence == sequence) return &a;
  }
  return nullptr;
}

// CSI parameters: fields split by ';', sub-fields by ':'. A missing number reads as -1.
struct Params {
  static constexpr int kFields = 4;
  static constexpr int kSubs = 8;
  std::array<std::array<int, kSubs>, kFields> value{};
  std::array<int, kFields> subs{};
  int fields = 0;

  explicit Params(std::string_view text) {
    for (auto& f : value) f.fill(-1);
    int field = 0;
    int sub = 0;
    bool any = false;
    for (char c : text) {
      if (c == ';') {
        if (++field >= kFields) break;
        sub = 0;
      } else if (c == ':') {
        if (sub + 1 < kSubs) ++sub;
      } else if (c >= '0' && c <= '9') {
        int& v = value[static_cast<std::size_t>(field)][static_cast<std::size_t>(sub)];
        if (v < 0) v = 0;
        if (v < 10'000'000) v = v * 10 + (c - '0');
      } else {
        continue;
      }
      any = true;
      subs[static_cast<std::size_t>(field)] = std::max(subs[static_cast<std::size_t>(field)], sub + 1);
    }
    fields = any ? std::min(field + 1, kFields) : 0;
  }
  int get(int field, int sub, int fallback) const {
    if (field >= kFields || sub >= kSubs) return fallback;
    const int v = value[static_cast<std::size_t>(field)][static_cast<std::size_t>(sub)];
    return v < 0 ? fallback : v;
  }
};

// Kitty protocol event types.
constexpr int kPress = 1;
constexpr int kRelease = 3;

// Kitty protocol modifier bits (the field carries 1 + bits).
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4;

// Kitty protocol key codes of the private use area.
constexpr int kFirstModifierKey = 57441;  // left Shift
constexpr int kLastModifierKey = 57452;   // right Meta
constexpr int kKeypad0 = 57399;
constexpr int kFirstPrivate = 57344;
constexpr int kLastPrivate = 63743;

// The kitty keypad keys from KP_0 (57399) up to KP_DELETE (57426).
constexpr Key kKeypad[] = {
    char_of('0'),         char_of('1'),         char_of('2'),           char_of('3'),
    char_of('4'),         char_of('5'),         char_of('6'),           char_of('7'),
    char_of('8'),         char_of('9'),         char_of('.'),           char_of('/'),
    char_of('*'),         char_of('-'),         char_of('+'),           char_of('\r'),
    char_of('='),         char_of(','),         scan_of(scan::kLeft),   scan_of(scan::kRight),
    scan_of(scan::kUp),   scan_of(scan::kDown), scan_of(scan::kPageUp), scan_of(scan::kPageDown),
    scan_of(scan::kHome), scan_of(scan::kEnd),  scan_of(scan::kInsert), scan_of(scan::kDelete),
};

constexpr std::string_view kPasteEnd = "\x1b[201~";

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Cycles now) {
  for (char c : bytes) byte(static_cast<std::uint8_t>(c), now);
}

void KeyDecoder::advance(Cycles now) {
  const auto d = deadline();
  if (d && now >= *d) time_out();
}

std::optional<Cycles> KeyDecoder::deadline() const {
  switch (state_) {
    case State::Ground: return std::nullopt;
    case State::Escape:
    case State::Ss3: return last_byte_ + (state_ == State::Ss3 && length_ > 0 ? kSequenceTimeout : kEscTimeout);
    case State::Paste: return last_byte_ + kPasteTimeout;
    default: return last_byte_ + kSequenceTimeout;
  }
}

std::vector<KeyPress> KeyDecoder::take_presses() {
  std::vector<KeyPress> out;
  out.swap(presses_);
  return out;
}

std::vector<TerminalReply> KeyDecoder::take_replies() {
  std::vector<TerminalReply> out;
  out.swap(replies_);
  return out;
}

void KeyDecoder::start(State s) {
  state_ = s;
  length_ = 0;
  prefix_ = 0;
  intermediate_ = 0;
}

void KeyDecoder::time_out() {
  switch (state_) {
    case State::Escape: emit(KeyPress::key(char_key('\x1b'))); break;
    case State::Ss3:
      // ESC O alone is Alt with Shift and O.
      if (length_ == 0) emit(KeyPress::key(scan_key(letter_scan_code('o'))));
      break;
    default: break;  // a stalled sequence, string, paste or character is dropped
  }
  start(State::Ground);
}

void KeyDecoder::byte(std::uint8_t b, Cycles now) {
  const auto d = deadline();
  if (d && now >= *d) time_out();
  last_byte_ = now;
  switch (state_) {
    case State::Ground: ground(b); break;
    case State::Escape: escape(b); break;
    case State::Csi:
    case State::CsiIgnore: csi(b); break;
    case State::Ss3: ss3(b); break;
    case State::LinuxFn: linux_fn(b); break;
    case State::String: string(b); break;
    case State::StringEsc: string_esc(b); break;
    case State::X10Mouse: x10_mouse(b); break;
    case State::Paste: paste(b); break;
    case State::Utf8: utf8(b); break;
  }
}

void KeyDecoder::ground(std::uint8_t b) {
  switch (b) {
    case kEsc: start(State::Escape); return;
    case 0x00: return;                              // Ctrl+Space: no key of the PC
    case 0x03: emit(KeyPress::quit_key()); return;  // Ctrl+C, for terminals that keep F1
    case '\r':
    case '\n': emit(KeyPress::key(char_key('\r'))); return;
    case 0x7F:
    case 0x08: emit(KeyPress::key(char_key('\b'))); return;
    default: break;
  }
  // Bytes 0x80 to 0x9F are not read as the 8-bit forms of CSI, DCS, OSC and the rest: input
  // is UTF-8, where they are continuation bytes (in a string's own text too), and xterm's
  // eightBitInput sends Meta with Ctrl and a key as one of them. Terminals answer in the
  // 7-bit forms unless they are asked for 8-bit ones (S8C1T), which we never do.
  if (b < 0x80) {
    emit(KeyPress::key(char_key(static_cast<char>(b))));  // text, Tab and Ctrl with a letter
  } else if (b >= 0xC2 && b <= 0xF4) {
    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    code_point_ = b & (0x3F >> utf8_left_);
    start(State::Utf8);
  }
  // A stray continuation or an invalid lead byte is dropped.
}

void KeyDecoder::utf8(std::uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    start(State::Ground);
    ground(b);
    return;
  }
  code_point_ = (code_point_ << 6) | (b & 0x3F);
  if (--utf8_left_ == 0) {
    start(State::Ground);
    emit_char(code_point_);
  }
}

void KeyDecoder::emit_char(char32_t c) {
  if (const auto code = unicode_to_cp437(c)) emit(KeyPress::key(char_key(static_cast<char>(*code))));
}

void KeyDecoder::escape(std::uint8_t b) {
  switch (b) {
    case '[': start(State::Csi); return;
    case 'O': start(State::Ss3); return;
    // Control strings: a terminal's answers (DCS to DECRQSS and XTGETTCAP, OSC to colour
    // and title queries, APC to kitty graphics) and whatever else one may send. Only OSC may
    // end in BEL (xterm's form). Alt with Shift and P or X has no key text, then.
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
    case ']':  // OSC
      start(State::String);
      string_length_ = 0;
      bel_ends_string_ = b == ']';
      device_string_ = b == 'P';
      return;
    case kEsc:
      // Esc pressed twice, or Alt with Esc: the first one is the Esc key.
      emit(KeyPress::key(char_key('\x1b')));
      start(State::Escape);
      return;
    default: break;
  }
  start(State::Ground);
  // Meta sends ESC before the key: Alt with a letter reads as that letter's scan code.
  if (is_letter(b))
    emit(KeyPress::key(scan_key(letter_scan_code(static_cast<char>(b)))));
  else if (b < 0x20 || b >= 0x80)
    ground(b);  // Alt with other keys has no key text
}

void KeyDecoder::csi(std::uint8_t b) {
  if (b >= 0x40 && b <= 0x7E) {
    const bool ignore = state_ == State::CsiIgnore;
    if (!ignore && b == '[' && length_ == 0 && prefix_ == 0) {
      start(State::LinuxFn);
      return;
    }
    if (!ignore) dispatch_csi(b);
    if (state_ == State::Csi || state_ == State::CsiIgnore) start(State::Ground);
    return;
  }
  if (b == kEsc) {
    start(State::Escape);  // an interrupted sequence is dropped; a new one starts
    return;
  }
  if (b < 0x20 || b >= 0x80) {
    // A control or a non-ASCII byte cannot be inside a sequence: the sequence was garbage,
    // and the byte is a key of its own.
    start(State::Ground);
    if (b != 0x18 && b != 0x1A) ground(b);  // CAN and SUB only cancel
    return;
  }
  if (state_ == State::CsiIgnore) return;
  if (b >= 0x3C && b <= 0x3F && length_ == 0 && prefix_ == 0 && intermediate_ == 0) {
    prefix_ = static_cast<char>(b);  // private marker: ? > < =
    return;
  }
  if (b == '$' && prefix_ == 0 && intermediate_ == 0) {
    // rxvt ends Shift with an editing or function key in '$' (CSI 2$), where other
    // terminals would put an intermediate byte; no reply without a marker ends this way.
    dispatch_csi(b);
    start(State::Ground);
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {
    if (intermediate_ != 0) state_ = State::CsiIgnore;
    intermediate_ = static_cast<char>(b);
    return;
  }
  // Parameter bytes 0-9 : ; < = > ?
  if (intermediate_ != 0 || length_ >= kMaxSequence) {
    state_ = State::CsiIgnore;
    return;
  }
  buffer_[length_++] = static_cast<char>(b);
}

void KeyDecoder::ss3(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    // Old xterm puts a modifier between O and the key (ESC O 5 P).
    if (length_ < kMaxSequence) buffer_[length_++] = static_cast<char>(b);
    return;
  }
  start(State::Ground);
  if (b >= 0x40 && b <= 0x7E) {
    const char key[] = {'O', static_cast<char>(b)};
    lookup(std::string_view(key, 2), kPress);
  } else {
    ground(b);
  }
}

void KeyDecoder::linux_fn(std::uint8_t b) {
  start(State::Ground);
  if (b >= 0x40 && b <= 0x7E) {
    const char key[] = {'[', '[', static_cast<char>(b)};
    lookup(std::string_view(key, 3), kPress);
  } else {
    ground(b);
  }
}

void KeyDecoder::string(std::uint8_t b) {
  if (b == kEsc) {
    state_ = State::StringEsc;
  } else if (b == 0x18 || b == 0x1A || (b == 0x07 && bel_ends_string_)) {
    start(State::Ground);  // CAN and SUB cancel the string; BEL ends an OSC
  } else if (++string_length_ > kMaxString) {
    start(State::Ground);
    ground(b);
  } else if (device_string_ && length_ < kMaxSequence) {
    buffer_[length_++] = static_cast<char>(b);
  }
}

void KeyDecoder::string_esc(std::uint8_t b) {
  // ESC \ (ST) ends the string. Any other ESC ends it too, as in a DEC parser, and begins
  // what follows it, so that a key pressed after a string that lost its end still reads.
  if (b == '\\') {
    const std::string_view text(buffer_, length_);
    if (device_string_ && text.starts_with(">|")) {
      TerminalReply name{TerminalReply::Kind::Name};
      for (const char c : text.substr(2)) name.name += c >= 0x20 && c < 0x7F ? c : '?';
      replies_.push_back(std::move(name));
    }
    start(State::Ground);
    return;
  }
  start(State::Escape);
  if (b != kEsc) escape(b);  // a second ESC is the start of whatever comes next
}

void KeyDecoder::x10_mouse(std::uint8_t b) {
  // Each of the three is 32 + a value. The UTF-8 mode (1005), and some terminals without
  // it, send a value from 96 up as a two-byte UTF-8 character. Raw bytes that look like
  // one (a column past 161 and a row past 95) cost one byte of input more. The second byte
  // of the last character falls to the ground state, which drops it as a stray.
  if (mouse_lead_ && (b & 0xC0) == 0x80) {
    mouse_lead_ = false;
    return;
  }
  if (b < 0x20 && b != 0) {
    // No character of a report is a control: the report was cut short, and this is input.
    start(State::Ground);
    ground(b);
    return;
  }
  mouse_lead_ = b >= 0xC2 && b <= 0xDF;
  if (--mouse_left_ == 0) start(State::Ground);
}

void KeyDecoder::paste(std::uint8_t b) {
  // Everything up to ESC [ 201 ~ is dropped; a partial end marker starts the match afresh.
  if (static_cast<char>(b) == kPasteEnd[paste_match_]) {
    if (++paste_match_ == kPasteEnd.size()) start(State::Ground);
  } else {
    paste_match_ = static_cast<char>(b) == kPasteEnd[0] ? 1 : 0;
  }
}

void KeyDecoder::lookup(std::string_view key, int event) {
  if (event == kRelease) return;
  if (const Alias* a = find_alias(key)) emit(press_of(a->key));
}

void KeyDecoder::dispatch_csi(std::uint8_t final_byte) {
  const std::string_view text(buffer_, length_);
  const Params p(text);
  // A program before us may have left mouse or focus reports on: they are no keys.
  if (prefix_ == '<' && (final_byte == 'M' || final_byte == 'm')) return;  // SGR mouse (1006)
  if (prefix_ != 0) {
    TerminalReply r;
    if (prefix_ == '?' && final_byte == 'u') {
      r = {TerminalReply::Kind::KeyboardFlags, p.get(0, 0, 0), 0};
    } else if (prefix_ == '?' && final_byte == 'c') {
      r = {TerminalReply::Kind::DeviceAttributes, p.get(0, 0, 0), 0};
    } else if (prefix_ == '?' && final_byte == 'R') {
      r = {TerminalReply::Kind::CursorPosition, p.get(0, 0, 1), p.get(1, 0, 1)};
    } else {
      r = {TerminalReply::Kind::Other, final_byte, 0};
    }
    replies_.push_back(r);
    return;
  }
  if (intermediate_ != 0) return;  // no key ends in an intermediate and a final byte
  if (final_byte == 'M') {
    // urxvt's mouse report CSI b ; x ; y M (1015), or CSI M and three characters (X10 and
    // normal tracking).
    if (length_ == 0) {
      start(State::X10Mouse);
      mouse_left_ = 3;
      mouse_lead_ = false;
    }
    return;
  }
  if ((final_byte == 'I' || final_byte == 'O') && length_ == 0) return;  // focus in, out (1004)
  if (final_byte == 'u') {
    dispatch_kitty(text);
    return;
  }
  if (final_byte == 'R' && p.fields >= 2) {
    replies_.push_back({TerminalReply::Kind::CursorPosition, p.get(0, 0, 1), p.get(1, 0, 1)});
    return;
  }
  if (final_byte == 't' && p.fields >= 3 && p.get(0, 0, -1) == 8) {
    replies_.push_back({TerminalReply::Kind::WindowSize, p.get(1, 0, 0), p.get(2, 0, 0)});
    return;
  }
  const int event = p.get(1, 1, kPress);
  if (final_byte == '~' || final_byte == '^' || final_byte == '@' || final_byte == '$') {
    const int number = p.get(0, 0, -1);
    if (number == 200) {
      paste_match_ = 0;
      start(State::Paste);
      return;
    }
    // rxvt marks Ctrl with '^', Ctrl+Shift with '@' and Shift with '$' in place of '~'.
    std::string key = "[";
    key += std::to_string(number);
    key += '~';
    lookup(key, event);
    return;
  }
  const char key[] = {'[', static_cast<char>(final_byte)};
  lookup(std::string_view(key, 2), event);
}

// The kitty keyboard protocol: CSI code[:alternates] ; modifiers[:event] ; text u.
void KeyDecoder::dispatch_kitty(std::string_view params) {
  const Params p(params);
  const int code = p.get(0, 0, -1);
  const int modifiers = p.get(1, 0, 1) - 1;
  const int event = p.get(1, 1, kPress);
  if (code < 0 || event == kRelease) return;
  if (code >= kFirstModifierKey && code <= kLastModifierKey) {
    // A modifier counts from its own key code, never from the modifier bits; holding it
    // down repeats, and a repeat is not a new press.
    if (event == kPress) emit(KeyPress::modifier());
    return;
  }
  const bool ctrl = (modifiers & kCtrlBit) != 0;
  const bool alt = (modifiers & kAltBit) != 0;
  const bool shift = (modifiers & kShiftBit) != 0;
  switch (code) {
    case '\r': emit(KeyPress::key(char_key('\r'))); return;
    case '\t': emit(KeyPress::key(shift ? scan_key(scan::kShiftTab) : char_key('\t'))); return;
    case 127:
    case '\b': emit(KeyPress::key(char_key('\b'))); return;
    case 27: emit(KeyPress::key(char_key('\x1b'))); return;
    default: break;
  }
  if (code >= kKeypad0 && code < kKeypad0 + static_cast<int>(std::size(kKeypad))) {
    emit(press_of(kKeypad[code - kKeypad0]));
    return;
  }
  if (code >= kFirstPrivate && code <= kLastPrivate) return;  // F13 and up, media, locks
  if (ctrl && !alt && (code == 'c' || code == 'C')) {
    emit(KeyPress::quit_key());  // Ctrl+C, as the legacy byte 3 is
    return;
  }
  if (alt || ctrl) {
    if (!is_letter(code)) return;
    if (alt)
      emit(KeyPress::key(scan_key(letter_scan_code(static_cast<char>(code)))));
    else
      emit(KeyPress::key(char_key(static_cast<char>(code & 0x1F))));
    return;
  }
  if (p.subs[2] > 0 && p.get(2, 0, -1) >= 0) {
    for (int i = 0; i < p.subs[2]; ++i) {
      const int c = p.get(2, i, -1);
      if (c >= 32) emit_char(static_cast<char32_t>(c));
    }
    return;
  }
  if (code < 32) return;
  emit_char(static_cast<char32_t>(shift && code >= 'a' && code <= 'z' ? code - 32 : code));
}

}  // namespace veldo::terminal
