#pragma once
// The tones a workout will play, worked out ahead of time. The program is deterministic
// given its key presses and their times, so a simulated copy run from the start with the
// presses so far plays the tones the program itself will play, minutes ahead, in a few
// milliseconds. The browser host schedules them on the audio clock at once, where they
// sound however much the browser slows the page's scripts.
#include <functional>
#include <utility>
#include <vector>

#include "console/host.hpp"

namespace veldo::web {

class CueForecast {
 public:
  using Program = std::function<void(Host&)>;
  // Without a program (a host that runs none of its own) there is nothing to forecast.
  explicit CueForecast(Program program = {}) : program_(std::move(program)) {}
  bool empty() const { return !program_; }

  // The tones that start in [from, until), if no key is pressed after the last of `presses`.
  std::vector<ToneSpan> tones(const std::vector<TimedPress>& presses, Cycles from, Cycles until) const;

 private:
  Program program_;
};

}  // namespace veldo::web
