#pragma once
// The host in a web page (WebAssembly): the page draws the cells, feeds the keys and the
// touch buttons, sounds the tones through Web Audio and holds the screen wake lock. Waits
// block the program through Asyncify: the page's event loop runs while the program waits.
//
// A page in the background is woken late, or not at all for a while, so the host keeps
// model time by itself (ModelPace) and sends the sound ahead: from a workout's first tone,
// and again after every key press in it, a simulated copy of the program (CueForecast)
// gives the tones of the next minutes, which the page schedules on the audio clock at once.
// Between the key and the next forecast the program's own tones go to the page as they
// come, each in place of what the page held from its start on, so that the first tones
// after a key never wait for the forecast.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "console/host.hpp"
#include "console/web/browser_keys.hpp"
#include "console/web/cue_forecast.hpp"
#include "console/web/model_pace.hpp"
#include "console/web/workout_watch.hpp"

namespace veldo::web {

// How far ahead of the wall clock the page's audio is given the tones, and how little of
// that may be left before it is given more. A hidden page may be woken only once a minute,
// so what is left never drops below three minutes.
inline constexpr Cycles kForecastAhead{5 * 60 * kCyclesPerSecond};
inline constexpr Cycles kForecastRefill{4 * 60 * kCyclesPerSecond};
// A wait that ends further behind the wall clock than this was slept through: the host is
// catching up after a stall.
inline constexpr Cycles kCatchingUp{kCyclesPerSecond / 10};

class WebHost final : public Host {
 public:
  explicit WebHost(CueForecast forecast = CueForecast{});
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  Cycles now() override { return pace_.now(); }
  void present(const Screen& screen, bool blink_on) override;
  std::vector<TimedPress> wait_until(Cycles deadline) override;
  std::vector<TimedPress> take_presses() override;
  void queue_tone(const ToneSpan& tone) override;

  // A key event from the page, `at_ms` on the page's clock since the program started.
  // Returns whether the event was a key of the program, and if its default is prevented.
  std::optional<BrowserPress> key(const BrowserKey& event, double at_ms);
  // The program has ended with `status`.
  void ended(int status);

 private:
  void workout_changed();
  // Before the page sleeps: the screen as it stands, and more tones ahead if they run low.
  void show();
  void show_screen();
  // Hands the page every tone from `from` on, up to the forecast's horizon.
  void forecast_from(Cycles from);
  void future_changed(Cycles from);
  std::vector<TimedPress> handed(std::vector<TimedPress> presses);

  ModelPace pace_;
  CueForecast forecast_;
  Cycles forecast_until_{};           // the page has every tone that starts before this
  std::optional<Cycles> stale_from_;  // a key (or a workout's start) changed the future from here
  std::deque<ToneSpan> foreseen_;     // the forecast's tones the program has not played yet
  WorkoutWatch workout_;
  std::array<std::uint8_t, 2 * kRows * kColumns> cells_{};
  int cursor_row_ = 1, cursor_column_ = 1;
  bool cursor_visible_ = false;
  bool blink_on_ = true;
  bool screen_changed_ = false;
  bool asleep_ = false;
  bool catching_up_ =
      false;  // handed waits the page slept through, since it last slept  // in the page's event loop, where keys come
};

}  // namespace veldo::web
