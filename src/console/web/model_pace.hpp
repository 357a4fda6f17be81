#pragma once
// The browser host's model time. A browser wakes a waiting page when it likes: on time in
// front, once a second or once a minute behind another tab, not at all while frozen. Model
// time keeps its own pace all the same: a wait ends at its own deadline in model time, or at
// the stamp of the key press that ends it, never at the moment the page happened to wake;
// a page woken late runs the waits it missed one after the other, each at its deadline,
// until it has caught up with the wall clock. So the program sees what an undisturbed run
// sees, firing for firing, and a simulated copy given the same presses plays it all again.
#include <deque>
#include <vector>

#include "console/cycles.hpp"
#include "console/keys.hpp"

namespace veldo::web {

class ModelPace {
 public:
  // Model time: only a wait moves it.
  Cycles now() const { return now_; }
  // A key press stamped `at` on the wall clock. A stamp from before the model's present
  // (or before the press before it) counts from there, as the program reads it then.
  void press(Cycles at, KeyPress press);
  // One turn of a wait until `deadline` (Cycles::max() for none), with the wall clock at
  // `wall`: true when the wait ends, in model time at its deadline or at the first press
  // due before it; false when the wall clock has not got there yet and the page must sleep
  // until wake_at() (Cycles::max(): until a key).
  bool wait(Cycles deadline, Cycles wall);
  Cycles wake_at() const { return wake_at_; }
  // The presses due by model time now, oldest first.
  std::vector<TimedPress> take_presses();
  // Every press so far, with the stamp the program reads it at.
  const std::vector<TimedPress>& presses() const { return log_; }

 private:
  Cycles now_{};
  Cycles wake_at_ = Cycles::max();
  std::deque<TimedPress> due_;
  std::vector<TimedPress> log_;
};

}  // namespace veldo::web
