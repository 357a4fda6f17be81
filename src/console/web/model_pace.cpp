/*
 * Queues stamped key presses and moves model time forward to whichever comes first, a wait's
 * deadline or the oldest press not yet taken.
 */
#include "console/web/model_pace.hpp"

#include <algorithm>

namespace veldo::web {

void ModelPace::press(Cycles at, KeyPress press) {
  at = std::max(at, now_);
  if (!log_.empty()) at = std::max(at, log_.back().at);
  log_.push_back({at, press});
  due_.push_back({at, std::move(press)});
}

bool ModelPace::wait(Cycles deadline, Cycles wall) {
  Cycles target = deadline;
  // A press stamped at or before now_ ends the wait at once, without moving time back.
  if (!due_.empty()) target = std::min(target, std::max(now_, due_.front().at));
  if (target == Cycles::max() || target > wall) {
    wake_at_ = target;
    return false;
  }
  now_ = std::max(now_, target);
  return true;
}

std::vector<TimedPress> ModelPace::take_presses() {
  std::vector<TimedPress> out;
  while (!due_.empty() && due_.front().at <= now_) {
    out.push_back(std::move(due_.front()));
    due_.pop_front();
  }
  return out;
}

}  // namespace veldo::web
