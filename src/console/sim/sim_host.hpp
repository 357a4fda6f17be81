#pragma once
// The simulated host: a virtual clock that jumps to the next deadline or scripted key, and
// a record of what the program showed and played. A workout of minutes runs in
// milliseconds, the same way every time.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "console/host.hpp"

namespace veldo {

// Thrown out of a wait when the simulation has reached its end time, or when the program
// would wait forever for input that the script will never give.
struct SimStop {
  enum class Why { EndTime, Starved } why;
  Cycles at;
};

class SimHost final : public Host {
 public:
  using Observer = std::function<void(const SimHost&)>;

  // Script.
  void press(Cycles at, KeyPress press);
  void observe(Cycles at, Observer observer);
  void stop_at(Cycles at) { stop_at_ = at; }
  // Off: presenting only counts, and screen() may not be asked; for runs of many virtual
  // hours that read the console's own screen, where a copy at every wait is most of the cost.
  void keep_shown_screen(bool keep) { keep_shown_ = keep; }

  // Host.
  Cycles now() override { return now_; }
  void present(const Screen& screen, bool blink_on) override;
  std::vector<TimedPress> wait_until(Cycles deadline) override;
  std::vector<TimedPress> take_presses() override;
  void queue_tone(const ToneSpan& tone) override {
    tones_.push_back(tone);
    handed_.push_back(now_);
  }

  // Record.
  const Screen& screen() const;
  const std::vector<ToneSpan>& tones() const { return tones_; }
  // When each tone of tones() was handed over: a tone queued behind a full queue comes
  // only once there is room.
  const std::vector<Cycles>& tones_handed() const { return handed_; }
  std::vector<ToneSpan> tones_between(Cycles from, Cycles to) const;
  // Drops the tones recorded so far: a run of many virtual hours checks them as it goes.
  void forget_tones() {
    tones_.clear();
    handed_.clear();
  }
  std::size_t waits() const { return waits_; }
  std::size_t presents() const { return presents_; }
  // The blink phase of the last screen presented: its blinking cells shown or blank.
  bool blink_on() const { return blink_on_; }
  Cycles time() const { return now_; }

 private:
  void run_observers_until(Cycles t);

  Cycles now_{};
  Cycles stop_at_ = Cycles::max();
  std::multimap<Cycles, KeyPress> script_;
  std::multimap<Cycles, Observer> observers_;
  Screen shown_;
  bool keep_shown_ = true;
  bool blink_on_ = true;
  std::vector<ToneSpan> tones_;
  std::vector<Cycles> handed_;
  std::size_t waits_ = 0;
  std::size_t presents_ = 0;
};

}  // namespace veldo
