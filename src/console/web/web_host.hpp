#pragma once
// The host in a web page (WebAssembly): the page draws the cells, feeds the keys and the
// touch buttons, sounds the tones through Web Audio and holds the screen wake lock. Waits
// block the program through Asyncify: the page's event loop runs while the program waits.
#include <array>
#include <cstdint>
#include <vector>

#include "console/host.hpp"
#include "console/web/browser_keys.hpp"
#include "console/web/workout_watch.hpp"

namespace veldo::web {

class WebHost final : public Host {
 public:
  WebHost();
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  Cycles now() override;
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

  std::vector<TimedPress> pending_;
  WorkoutWatch workout_;
  std::array<std::uint8_t, 2 * kRows * kColumns> cells_{};
};

}  // namespace veldo::web
