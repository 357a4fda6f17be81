/*
 * Runs a program on virtual time that moves only in wait_until, which jumps to the deadline, the
 * next scripted press or the next observer, whichever comes first. Observers due by then run
 * before the due presses are returned. Presses or observers set for the same moment keep the order
 * they were added in.
 */
#include "console/sim/sim_host.hpp"

#include <algorithm>

namespace veldo {

void SimHost::press(Cycles at, KeyPress press) { script_.emplace(at, std::move(press)); }

void SimHost::observe(Cycles at, Observer observer) { observers_.emplace(at, std::move(observer)); }

void SimHost::present(const Screen& screen, bool blink_on) {
  if (keep_shown_) shown_ = screen;
  blink_on_ = blink_on;
  ++presents_;
}

const Screen& SimHost::screen() const {
  if (!keep_shown_) throw std::logic_error("the simulated host keeps no shown screen");
  return shown_;
}

void SimHost::run_observers_until(Cycles t) {
  while (!observers_.empty() && observers_.begin()->first <= t) {
    // Taken out before the call, so each observer runs once.
    auto node = observers_.extract(observers_.begin());
    node.mapped()(*this);
  }
}

std::vector<TimedPress> SimHost::wait_until(Cycles deadline) {
  ++waits_;
  Cycles wake = deadline;
  // An overdue press wakes at once instead of turning the clock back.
  if (!script_.empty()) wake = std::min(wake, std::max(now_, script_.begin()->first));
  if (!observers_.empty()) wake = std::min(wake, std::max(now_, observers_.begin()->first));
  // Tested before the end time: an endless wait with nothing scripted is Starved even when
  // stop_at_ is set.
  if (wake == Cycles::max()) throw SimStop{SimStop::Why::Starved, now_};
  // At the end time itself observers still run, but a press due then is not delivered.
  if (wake >= stop_at_) {
    now_ = stop_at_;
    run_observers_until(now_);
    throw SimStop{SimStop::Why::EndTime, now_};
  }
  now_ = std::max(now_, wake);
  // An observer sees the screen as it stands just before time passes `now_`.
  run_observers_until(now_);
  return take_presses();
}

std::vector<TimedPress> SimHost::take_presses() {
  // Asked before every operation; a key is due at few of them.
  if (script_.empty() || script_.begin()->first > now_) return {};
  std::vector<TimedPress> due;
  while (!script_.empty() && script_.begin()->first <= now_) {
    auto node = script_.extract(script_.begin());
    due.push_back({node.key(), std::move(node.mapped())});
  }
  return due;
}

std::vector<ToneSpan> SimHost::tones_between(Cycles from, Cycles to) const {
  std::vector<ToneSpan> out;
  std::copy_if(tones_.begin(), tones_.end(), std::back_inserter(out),
               [&](const ToneSpan& t) { return t.start >= from && t.start < to; });
  return out;
}

}  // namespace veldo
