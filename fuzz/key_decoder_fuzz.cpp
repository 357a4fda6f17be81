// libFuzzer target for the key decoder: arbitrary bytes at arbitrary times must never
// crash it, never make a malformed key text, and never leave it stuck: once time runs out
// past every timeout, the next key reads as itself; and no byte inside a control string is
// ever a key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/terminal/key_decoder.hpp"

using veldo::Cycles;
using veldo::KeyPress;
using veldo::terminal::KeyDecoder;

namespace {

void check(const KeyPress& p) {
  switch (p.kind) {
    case KeyPress::Kind::Text:
      if (p.text.size() == 1) return;
      if (p.text.size() == 2 && p.text[0] == '\0' && p.text[1] != '\0') return;
      std::abort();
    case KeyPress::Kind::QuitKey:
    case KeyPress::Kind::Modifier:
      if (!p.text.empty()) std::abort();
      return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder d;
  Cycles now{0};
  // The input is a run of chunks: a byte of elapsed time (in units of 2 ms), a length, bytes.
  std::size_t i = 0;
  while (i + 2 <= size) {
    now += Cycles{static_cast<std::int64_t>(data[i]) * 2386};
    const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
    d.feed(std::string_view(reinterpret_cast<const char*>(data + i + 2), length), now);
    const bool advanced = (data[i] & 1) != 0;
    if (advanced) d.advance(now);
    // Time has been brought up to `now` by a byte or by advance(): nothing is overdue.
    if (const auto deadline = d.deadline(); deadline && *deadline <= now && (advanced || length > 0)) std::abort();
    for (const KeyPress& p : d.take_presses()) check(p);
    (void)d.take_replies();
    i += 2 + length;
  }
  now += Cycles{veldo::kCyclesPerSecond * 10};
  d.advance(now);
  if (d.deadline()) std::abort();
  for (const KeyPress& p : d.take_presses()) check(p);
  // The input once more as the text of each kind of control string: none of it is a key.
  std::string text;
  for (std::size_t j = 0; j < size && text.size() < KeyDecoder::kMaxString; ++j) {
    const auto c = static_cast<char>(data[j]);
    if (c != '\x1b' && c != '\x18' && c != '\x1a' && c != '\x07') text += c;
  }
  for (const char* opener : {"\x1bP", "\x1bX", "\x1b^", "\x1b_", "\x1b]"}) {
    d.feed(opener + text + "\x1b\\", now);
    if (d.has_presses() || d.deadline()) std::abort();
  }
  d.feed("z", now);
  const auto last = d.take_presses();
  if (last.size() != 1 || last[0] != KeyPress::key("z")) std::abort();
  return 0;
}
