// Drives the terminal host by hand: a framed screen, a blinking line and the last keys
// pressed. F1 or Ctrl+C ends it. For trying the host in a real terminal.
#include <cstdio>
#include <string>

#include "console/terminal/terminal_host.hpp"

using namespace veldo;

namespace {

std::string describe(const KeyPress& p) {
  switch (p.kind) {
    case KeyPress::Kind::QuitKey: return "quit key";
    case KeyPress::Kind::Modifier: return "modifier alone";
    case KeyPress::Kind::Text: break;
  }
  std::string s = "key";
  // The cast keeps bytes from 0x80 up positive where char is signed: 0x84 gives 132, not -124.
  for (char c : p.text) s += " " + std::to_string(static_cast<unsigned char>(c));
  return s;
}

void draw(Screen& s, const std::vector<std::string>& log) {
  s.set_colours(15, 1);
  s.clear_screen();
  s.locate(1, 1);
  // One corner, 78 bars and one corner fill the 80 columns.
  s.print_text("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int r = 2; r <= 24; ++r) {
    s.locate(r, 1);
    s.print_text("\xBA");
    s.locate(r, 80);
    s.print_text("\xBA");
  }
  s.locate(25, 1);
  s.print_text("\xC8" + std::string(78, '\xCD') + "\xBC");
  s.set_colours(30, 4);
  s.locate(3, 30);
  s.print_text(" \x10 blinking \x11 ");
  s.set_colours(14, 1);
  s.locate(5, 4);
  s.print_text("Press keys; F1 or Ctrl+C ends.  \x18\x19\x1A\x1B \xB0\xB1\xB2\xDB \xFB \x03\x04\x05\x06");
  // main keeps at most 14 lines, so the log ends at row 20, clear of the cursor's row 23 and the
  // frame.
  int row = 7;
  for (const std::string& line : log) {
    s.locate(row++, 4);
    s.print_text(line);
  }
  // Printing moves the cursor, so it is placed last.
  s.locate(23, 4);
  s.set_cursor_visible(true);
}

}  // namespace

int main() {
  try {
    ModelClock clock;
    terminal::TerminalHost host(clock, nullptr);
    Screen screen;
    std::vector<std::string> log = {std::string("kitty keyboard protocol: ") + (host.keyboard_protocol() ? "on" : "off")};
    for (;;) {
      draw(screen, log);
      host.present(screen);
      // With the largest possible time as its limit, the wait is in effect for keys alone, and the
      // screen is redrawn once after each batch of them.
      for (const TimedPress& p : host.wait_until(Cycles::max())) {
        if (p.press.kind == KeyPress::Kind::QuitKey) return 0;
        log.push_back(describe(p.press));
        // Drops the oldest key but keeps entry 0, the protocol line.
        if (log.size() > 14) log.erase(log.begin() + 1);
      }
    }
  } catch (const terminal::HostFatal& f) {
    // The host was declared inside the try block, so its destructor has already run when the
    // message is printed.
    if (!f.message.empty()) std::fprintf(stderr, "%s\n", f.message.c_str());
    return f.status;
  }
}
