#include "console/web/web_host.hpp"

#include <emscripten.h>

#include <cmath>

#include "console/pc_display.hpp"

// The page's side of the host (web/page/program.js), reached through Module.veldoPage.
// clang-format off
EM_JS(double, veldo_page_now, (), { return Module.veldoPage.now(); });
// The glyph of each of the 256 codes, the 16 colours as 0xRRGGBB and half a blink cycle.
EM_JS(void, veldo_page_start, (const std::uint32_t* glyphs, const std::uint32_t* colours, double blink_half), {
  Module.veldoPage.start(HEAPU32.slice(glyphs >> 2, (glyphs >> 2) + 256), HEAPU32.slice(colours >> 2, (colours >> 2) + 16),
                         blink_half);
});
EM_JS(void, veldo_page_present, (const std::uint8_t* cells, int row, int column, int visible, int blink_on), {
  Module.veldoPage.present(HEAPU8.subarray(cells, cells + 4000), row, column, visible !== 0, blink_on !== 0);
});
EM_JS(void, veldo_page_tone, (double start, double end, int frequency), { Module.veldoPage.tone(start, end, frequency); });
EM_JS(void, veldo_page_workout, (int running), { Module.veldoPage.workout(running !== 0); });
EM_JS(void, veldo_page_ended, (int status), { Module.veldoPage.ended(status); });
// Resolves after `ms` (never when negative), or at once when a key arrives meanwhile.
EM_JS(void, veldo_page_wait, (double ms), {
  Asyncify.handleSleep(function(wake) { Module.veldoPage.wait(ms, wake); });
});
// clang-format on

namespace veldo::web {
namespace {

WebHost* the_host = nullptr;  // the page's key events reach the one host through it

double milliseconds(Cycles c) { return static_cast<double>(c.count()) * 1000.0 / kCyclesPerSecond; }

Cycles from_milliseconds(double ms) {
  return from_nanoseconds(std::chrono::nanoseconds{static_cast<std::int64_t>(std::llround(ms * 1e6))});
}

}  // namespace

WebHost::WebHost() {
  the_host = this;
  // The page draws from the console's own tables: the same glyphs, colours and blink.
  std::array<std::uint32_t, 256> glyphs{};
  for (std::size_t c = 0; c < glyphs.size(); ++c) glyphs[c] = cp437_to_unicode(static_cast<std::uint8_t>(c));
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) colours[c] = pc_rgb(static_cast<int>(c));
  veldo_page_start(glyphs.data(), colours.data(), milliseconds(kBlinkHalf));
}

WebHost::~WebHost() { the_host = nullptr; }

Cycles WebHost::now() { return from_milliseconds(veldo_page_now()); }

void WebHost::present(const Screen& screen, bool blink_on) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = screen.cell(r, c);
      const auto i = static_cast<std::size_t>(2 * ((r - 1) * kColumns + (c - 1)));
      cells_[i] = cell.ch;
      cells_[i + 1] = cell.attr.value;
    }
  }
  const Cursor& cursor = screen.cursor();
  veldo_page_present(cells_.data(), cursor.row, cursor.column, cursor.visible ? 1 : 0, blink_on ? 1 : 0);
}

std::vector<TimedPress> WebHost::wait_until(Cycles deadline) {
  if (workout_.waiting_until(deadline)) workout_changed();
  for (;;) {
    if (!pending_.empty()) break;
    const Cycles t = now();
    if (t >= deadline) break;
    // Rounded up to the page's whole milliseconds, so that a wait never ends just short of
    // its deadline and spins.
    veldo_page_wait(deadline == Cycles::max() ? -1.0 : std::ceil(milliseconds(deadline - t)));
  }
  return take_presses();
}

std::vector<TimedPress> WebHost::take_presses() {
  std::vector<TimedPress> out;
  out.swap(pending_);
  return out;
}

void WebHost::queue_tone(const ToneSpan& tone) {
  if (workout_.tone_queued()) workout_changed();
  veldo_page_tone(static_cast<double>(tone.start.count()), static_cast<double>(tone.end.count()), tone.frequency);
}

std::optional<BrowserPress> WebHost::key(const BrowserKey& event, double at_ms) {
  std::optional<BrowserPress> p = browser_press(event);
  if (p) pending_.push_back({from_milliseconds(at_ms), p->press});
  return p;
}

void WebHost::ended(int status) {
  if (workout_.waiting_until(Cycles::max())) workout_changed();
  veldo_page_ended(status);
}

void WebHost::workout_changed() { veldo_page_workout(workout_.in_workout() ? 1 : 0); }

}  // namespace veldo::web

namespace {
// The key's KeyboardEvent.key, UTF-8 and NUL-ended, written here by the page before it calls
// veldo_key: a call with no string to allocate, so that it returns its answer at once even
// while the program sleeps.
char key_name[64];
}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE char* veldo_key_name() { return key_name; }

// Called by the page for every keydown and every touch button, the key's name in
// veldo_key_name(). Returns 0 when the event is no key of the program, 1 when it is one and
// its default is to be prevented, 2 when the browser may act on it too.
extern "C" EMSCRIPTEN_KEEPALIVE int veldo_key(int flags, double at_ms) {
  using veldo::web::the_host;
  if (the_host == nullptr) return 0;
  key_name[sizeof key_name - 1] = '\0';
  const veldo::web::BrowserKey event{key_name,         (flags & 1) != 0, (flags & 2) != 0,
                                     (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0};
  const auto p = the_host->key(event, at_ms);
  if (!p) return 0;
  return p->prevent_default ? 1 : 2;
}
