#include "console/web/web_host.hpp"

#include <emscripten.h>

#include <cmath>

#include "console/pc_display.hpp"
#include "console/tone_sound.hpp"

// The page's side of the host (web/page/program.js), reached through Module.veldoPage.
// clang-format off
EM_JS(double, veldo_page_now, (), { return Module.veldoPage.now(); });
// The glyph of each of the 256 codes, the 16 colours as 0xRRGGBB and half a blink cycle;
// the tones' level, fade and the frequency from which they are silent.
EM_JS(void, veldo_page_start, (const std::uint32_t* glyphs, const std::uint32_t* colours, double blink_half,
                               double level, double fade_ms, int inaudible_hz), {
  Module.veldoPage.start(HEAPU32.slice(glyphs >> 2, (glyphs >> 2) + 256), HEAPU32.slice(colours >> 2, (colours >> 2) + 16),
                         blink_half, level, fade_ms, inaudible_hz);
});
EM_JS(void, veldo_page_present, (const std::uint8_t* cells, int row, int column, int visible, int blink_on), {
  Module.veldoPage.present(HEAPU8.subarray(cells, cells + 4000), row, column, visible !== 0, blink_on !== 0);
});
// A tone the program queued: `foreseen` 1 when the forecast gave it already, -1 when the
// forecast gave something else (a fault), 0 when no forecast reaches so far.
EM_JS(void, veldo_page_tone, (double start, double end, int frequency, int foreseen), {
  Module.veldoPage.tone(start, end, frequency, foreseen);
});
// The tones from `from` on: `n` of them, start, end and frequency each, replacing what the
// page holds from there; `spent_ms` is what working them out took.
EM_JS(void, veldo_page_forecast, (double from, double until, const double* tones, int n, double spent_ms), {
  Module.veldoPage.forecast(from, until, HEAPF64.slice(tones >> 3, (tones >> 3) + 3 * n), spent_ms);
});
// A key press as the program reads it: when, its kind (0 text, 1 quit key, 2 modifier) and text.
EM_JS(void, veldo_page_pressed, (double at, int kind, const char* text, int length), {
  Module.veldoPage.pressed(at, kind, Array.from(HEAPU8.subarray(text, text + length)));
});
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

Cycles wall() { return from_milliseconds(veldo_page_now()); }

}  // namespace

WebHost::WebHost(CueForecast forecast) : forecast_(std::move(forecast)) {
  the_host = this;
  // The page draws from the console's own tables: the same glyphs, colours and blink.
  std::array<std::uint32_t, 256> glyphs{};
  for (std::size_t c = 0; c < glyphs.size(); ++c) glyphs[c] = cp437_to_unicode(static_cast<std::uint8_t>(c));
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) colours[c] = pc_rgb(static_cast<int>(c));
  // And it sounds the tones as the terminal's sound output does.
  veldo_page_start(glyphs.data(), colours.data(), milliseconds(kBlinkHalf), kToneLevel,
                   std::chrono::duration<double, std::milli>(kToneFade).count(), kInaudibleHz);
}

WebHost::~WebHost() { the_host = nullptr; }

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
  cursor_row_ = cursor.row;
  cursor_column_ = cursor.column;
  cursor_visible_ = cursor.visible;
  blink_on_ = blink_on;
  screen_changed_ = true;
  // Catching up after a stall, the page draws only the present, once it has got there.
  if (!catching_up_) show_screen();
}

void WebHost::show_screen() {
  if (!screen_changed_) return;
  screen_changed_ = false;
  veldo_page_present(cells_.data(), cursor_row_, cursor_column_, cursor_visible_ ? 1 : 0, blink_on_ ? 1 : 0);
}

void WebHost::show() {
  show_screen();
  if (stale_from_) {
    const Cycles from = *stale_from_;
    stale_from_.reset();
    forecast_from(from);
  } else if (workout_.in_workout() && forecast_until_ < wall() + kForecastRefill) {
    forecast_from(forecast_until_);
  }
}

void WebHost::future_changed(Cycles from) {
  if (forecast_.empty()) return;
  stale_from_ = stale_from_ ? std::min(*stale_from_, from) : from;
}

void WebHost::forecast_from(Cycles from) {
  if (forecast_.empty()) return;
  const double began = veldo_page_now();
  const Cycles until = wall() + kForecastAhead;
  const std::vector<ToneSpan> tones = forecast_.tones(pace_.presses(), from, until);
  while (!foreseen_.empty() && foreseen_.back().start >= from) foreseen_.pop_back();
  std::vector<double> flat;
  flat.reserve(3 * tones.size());
  for (const ToneSpan& t : tones) {
    foreseen_.push_back(t);
    flat.insert(flat.end(), {static_cast<double>(t.start.count()), static_cast<double>(t.end.count()),
                             static_cast<double>(t.frequency)});
  }
  forecast_until_ = until;
  veldo_page_forecast(static_cast<double>(from.count()), static_cast<double>(until.count()), flat.data(),
                      static_cast<int>(tones.size()), veldo_page_now() - began);
}

std::vector<TimedPress> WebHost::handed(std::vector<TimedPress> presses) {
  // A key in a workout may change its future: worked out again before the page next sleeps.
  if (!presses.empty() && workout_.in_workout()) future_changed(presses.front().at);
  return presses;
}

std::vector<TimedPress> WebHost::wait_until(Cycles deadline) {
  if (workout_.waiting_until(deadline)) workout_changed();
  while (!pace_.wait(deadline, wall())) {
    catching_up_ = false;
    show();
    const Cycles wake = pace_.wake_at();
    // Rounded up to the page's whole milliseconds, so that a wait never ends just short of
    // its deadline and spins.
    asleep_ = true;
    veldo_page_wait(wake == Cycles::max() ? -1.0 : std::ceil(milliseconds(wake - wall())));
    asleep_ = false;
  }
  // A wait that ended well behind the wall clock was one the page slept through.
  if (wall() - pace_.now() > kCatchingUp) catching_up_ = true;
  return handed(pace_.take_presses());
}

std::vector<TimedPress> WebHost::take_presses() { return handed(pace_.take_presses()); }

void WebHost::queue_tone(const ToneSpan& tone) {
  if (workout_.tone_queued()) {
    workout_changed();
    future_changed(tone.start);
  }
  int foreseen = 0;
  if (stale_from_ && tone.start >= *stale_from_) {
    foreseen = 0;  // the page has only the old future there
  } else if (tone.start < forecast_until_) {
    while (!foreseen_.empty() && foreseen_.front().start < tone.start) foreseen_.pop_front();
    foreseen = !foreseen_.empty() && foreseen_.front() == tone ? 1 : -1;
    if (foreseen == 1) foreseen_.pop_front();
  }
  veldo_page_tone(static_cast<double>(tone.start.count()), static_cast<double>(tone.end.count()), tone.frequency,
                  foreseen);
}

std::optional<BrowserPress> WebHost::key(const BrowserKey& event, double at_ms) {
  std::optional<BrowserPress> p = browser_press(event);
  if (!p) return p;
  // A key can come between two waits only while something else suspends the program (as
  // the host's own tests do): it came at the program's present then, where a simulated
  // copy, too, will find it.
  pace_.press(asleep_ ? from_milliseconds(at_ms) : pace_.now(), p->press);
  const TimedPress& logged = pace_.presses().back();
  veldo_page_pressed(static_cast<double>(logged.at.count()), static_cast<int>(logged.press.kind),
                     logged.press.text.data(), static_cast<int>(logged.press.text.size()));
  return p;
}

void WebHost::ended(int status) {
  if (workout_.waiting_until(Cycles::max())) workout_changed();
  show();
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
