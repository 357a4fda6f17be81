#include "console/web/cue_forecast.hpp"

#include <algorithm>
#include <iterator>

#include "console/sim/sim_host.hpp"

namespace veldo::web {

std::vector<ToneSpan> CueForecast::tones(const std::vector<TimedPress>& presses, Cycles from, Cycles until) const {
  SimHost sim;
  sim.keep_shown_screen(false);
  for (const TimedPress& p : presses) sim.press(p.at, p.press);
  sim.stop_at(until);
  try {
    program_(sim);
  } catch (const SimStop&) {
    // The end of the forecast, or the program waits for a key nobody has pressed yet.
  }
  std::vector<ToneSpan> out;
  std::copy_if(sim.tones().begin(), sim.tones().end(), std::back_inserter(out),
               [&](const ToneSpan& t) { return t.start >= from && t.start < until; });
  return out;
}

}  // namespace veldo::web
