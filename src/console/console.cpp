#include "console/console.hpp"

#include <algorithm>
#include <string>

namespace veldo {

// ---- step boundaries and delivery ----

void Console::deliver_oldest() {
  // The timer is gathered first, so that when both are found at one check it is older.
  for (Source* s : {&timer_, &quit_})
    if (s->pending && s->found_at_check == 0) s->found_at_check = checks_;
  Source* oldest = nullptr;
  for (Source* s : {&timer_, &quit_})
    if (s->pending && s->state == SourceState::On && (oldest == nullptr || s->found_at_check < oldest->found_at_check))
      oldest = s;
  if (oldest == nullptr) return;
  ahead_calls_.clear();  // what a handler does cannot be taken back
  Source& source = *oldest;
  source.state = SourceState::Suspended;
  source.pending = false;
  source.found_at_check = 0;
  if (!source.handler) {
    source.state = SourceState::On;
    return;
  }
  // Nothing here is destroyed on the way out of a `continue at`: `continued` ends it.
  running_.push_back({&source, source.handler});
  running_.back().handler();
  // A handler that returns ends its source's suspension.
  if (source.state == SourceState::Suspended) source.state = SourceState::On;
  running_.pop_back();
}

void Console::catch_up(bool until_event) {
  while (host_.now() < synced_) {
    absorb(host_.wait_until(synced_));
    if (!taken_back_.empty()) return;
    hand_over(host_.now());
    if (until_event && deliverable()) return;
  }
  ahead_ = false;
  ahead_calls_.clear();
  hand_over(Cycles::max());
}

void Console::catch_up_to_boundary() {
  while (ahead_) {
    catch_up(false);
    if (!taken_back_.empty()) resume_after_rewind();
  }
}

bool Console::rewind_to(Cycles at) {
  const std::uint64_t handed = queued_ - held_.size();
  const auto first = std::find_if(ahead_calls_.begin(), ahead_calls_.end(),
                                  [&](const AheadCall& c) { return c.boundary >= at && c.queued >= handed; });
  if (first == ahead_calls_.end()) return false;
  const AheadCall& c = *first;
  synced_ = c.boundary;
  timer_next_fire_ = c.timer_next_fire;
  timer_.pending = c.timer_pending;
  timer_.found_at_check = c.timer_found;
  quit_.pending = c.quit_pending;
  quit_.found_at_check = c.quit_found;
  checks_ = c.checks;
  tones_ = c.tones;
  held_.resize(held_.size() - static_cast<std::size_t>(queued_ - c.queued));
  queued_ = c.queued;
  taken_back_.assign(first, ahead_calls_.end());
  ahead_calls_.clear();
  return true;
}

void Console::resume_after_rewind() {
  const std::vector<AheadCall> calls = std::move(taken_back_);
  taken_back_.clear();
  hand_over(Cycles::max());  // the calls before the press had queued theirs by its boundary
  // The boundary is met when the clock comes to it, as without running ahead: an F1 or a
  // key that comes by then belongs to it, and a second F1 merges into the one taken in.
  while (host_.now() < synced_) absorb(host_.wait_until(synced_));
  ++checks_;
  deliver_oldest();
  // The handler returned: the calls taken back are made again, as the program made them.
  queue_after_boundary(calls.front().frequency, calls.front().ticks);
  for (std::size_t i = 1; i < calls.size(); ++i) play_tone(calls[i].frequency, calls[i].ticks);
}

void Console::queue_tone(const ToneSpan& tone) {
  ++queued_;
  if (ahead_) {
    held_.push_back({synced_, tone});
  } else {
    host_.queue_tone(tone);
  }
}

void Console::hand_over(Cycles until) {
  while (!held_.empty() && held_.front().queued_at <= until) {
    host_.queue_tone(held_.front().tone);
    held_.pop_front();
  }
}

bool Console::deliverable() const {
  return (timer_.pending && timer_.state == SourceState::On) || (quit_.pending && quit_.state == SourceState::On);
}

inline void Console::absorb(const std::vector<TimedPress>& presses) {
  for (const TimedPress& p : presses) {
    if (!taken_back_.empty()) {
      // Back at the boundary the F1 came before: what came later waits until after it.
      if (p.at <= synced_) {
        handle_press(p.press);
      } else {
        later_presses_.push_back(p);
      }
      continue;
    }
    if (!ahead_calls_.empty() && p.press.kind == KeyPress::Kind::QuitKey && quit_.state == SourceState::On &&
        p.at <= ahead_calls_.back().boundary && rewind_to(p.at)) {
      handle_press(p.press);
      continue;
    }
    count_ticks_until(std::max(p.at, synced_));
    handle_press(p.press);
  }
  if (taken_back_.empty()) count_ticks_until(std::max(host_.now(), synced_));
}

inline void Console::count_ticks_until(Cycles t) {
  synced_ = t;
  if (timer_.state == SourceState::Off || timer_period_ == 0) return;
  const std::int64_t tick = t.count() / kCyclesPerTick;  // the last grid tick at or before t
  if (tick < timer_next_fire_) return;
  // Firings between two checks merge into one occurrence; the period keeps its grid.
  const std::int64_t firings = (tick - timer_next_fire_) / timer_period_ + 1;
  timer_next_fire_ += firings * timer_period_;
  timer_.pending = true;
  if (timer_.state == SourceState::On) ++wake_events_;
}

// Runs before every operation: absorb and count_ticks_until are inlined into it.
void Console::sync() {
  if (!later_presses_.empty()) {
    const std::vector<TimedPress> later = std::move(later_presses_);
    later_presses_.clear();
    absorb(later);
  }
  absorb(host_.take_presses());
}

void Console::handle_press(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::QuitKey:
      if (quit_.state == SourceState::Off) {
        keys_.push(char_key(kQuitKeyText));
        ++wake_events_;
      } else {
        quit_.pending = true;
        if (quit_.state == SourceState::On) ++wake_events_;
      }
      break;
    case KeyPress::Kind::Text:
      keys_.push(press.text);
      ++wake_events_;
      break;
    case KeyPress::Kind::Modifier: ++wake_events_; break;
  }
}

template <class Done>
void Console::block_until(Cycles deadline, Done done) {
  while (!done() && synced_ < deadline) {
    present_if_changed();
    absorb(host_.wait_until(std::min({deadline, next_deliverable_firing(), next_blink_change()})));
  }
}

Cycles Console::next_deliverable_firing() const {
  if (timer_.state != SourceState::On || timer_period_ == 0) return Cycles::max();
  return tick_start(timer_next_fire_);
}

Cycles Console::next_blink_change() const {
  return screen_blinks_ ? next_blink_flip(synced_, blink_since_) : Cycles::max();
}

void Console::present_if_changed() {
  if (screen_.version() != presented_version_) {
    presented_version_ = screen_.version();
    const bool blinked = screen_blinks_;
    screen_blinks_ = screen_.blinks();
    // Whatever blinks on a screen blinks together, in the phase of the first of it.
    if (screen_blinks_ && !blinked) blink_since_ = synced_;
  } else if (!screen_blinks_ || blink_visible(synced_, blink_since_) == presented_blink_on_) {
    return;
  }
  // Where nothing blinks the phase is "on", so that a host may show it as it likes.
  presented_blink_on_ = !screen_blinks_ || blink_visible(synced_, blink_since_);
  host_.present(screen_, presented_blink_on_);
}

void Console::restart_countdown() { timer_next_fire_ = first_tick_after(synced_) + timer_period_ - 1; }

// ---- text screen ----

void Console::clear_screen() {
  step_boundary();
  screen_.clear_screen();
}

void Console::set_colours(int foreground, int background) {
  step_boundary();
  screen_.set_colours(foreground, background);
}

void Console::locate(int row, int column, Visibility visibility) {
  step_boundary();
  screen_.locate(row, column);
  if (visibility != Visibility::Unchanged) screen_.set_cursor_visible(visibility == Visibility::Shown);
}

void Console::print_text(std::string_view text) {
  step_boundary();
  screen_.print_text(text);
}

void Console::print_line(std::string_view text) {
  step_boundary();
  screen_.print_line(text);
}

void Console::print_number(std::int16_t n) {
  step_boundary();
  const int value = n;
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  screen_.print_text(text);
}

std::uint8_t Console::char_at(int row, int column) {
  step_boundary();
  return screen_.char_at(row, column);
}

// ---- keyboard ----

KeyText Console::poll_key() {
  step_boundary();
  return keys_.pop();
}

KeyText Console::wait_key() {
  step_boundary();
  block_until(Cycles::max(), [this] { return !keys_.empty(); });
  KeyText key = keys_.pop();
  if (key.size() == 2) key.resize(1);
  return key;
}

void Console::flush_keys() {
  while (!poll_key().empty()) {
  }
}

// ---- tones and time ----

void Console::play_tone(int frequency, double ticks) {
  if (tone_mode_ == ToneMode::Foreground) {
    step_boundary();
    queue_after_boundary(frequency, ticks);
    return;
  }
  // No catching up: a siren queued behind a full queue runs ahead of the clock, each call
  // recorded so that an F1 that comes meanwhile can take the console back to it.
  if (ahead_)
    ahead_calls_.push_back({synced_, frequency, ticks, timer_next_fire_, timer_.pending, quit_.pending,
                            timer_.found_at_check, quit_.found_at_check, checks_, queued_, tones_});
  sync();
  if (ahead_ && taken_back_.empty() && deliverable()) catch_up(false);  // a handler runs on time
  if (!taken_back_.empty()) {
    resume_after_rewind();
    return;
  }
  ++checks_;
  if (timer_.pending || quit_.pending) deliver_oldest();
  queue_after_boundary(frequency, ticks);
}

void Console::queue_after_boundary(int frequency, double ticks) {
  if (tone_mode_ == ToneMode::Background) {
    tones_.advance(synced_);
    if (tones_.waiting(synced_) >= ToneGenerator::kMaxWaiting) {
      // Waiting for each place in turn would wake the program once per tone. Nothing but
      // tones comes of the program until it does something else, which catches up first;
      // so model time goes on to when the place frees, and the host's clock follows once
      // per stretch of kMostAhead, or sooner where the tones held back would start first.
      const Cycles room = tones_.next_start_after(synced_);
      if (!ahead_) {
        present_if_changed();
      } else if (room - host_.now() > kMostAhead || (!held_.empty() && room > held_.front().hand_by())) {
        catch_up(true);
        if (!taken_back_.empty()) {
          resume_after_rewind();
          return;
        }
      }
      count_ticks_until(std::max(room, synced_));
      ahead_ = true;
      tones_.advance(synced_);
    }
  } else {
    if (ahead_) catch_up_to_boundary();
    tones_.advance(synced_);
    block_until(tones_.all_done(), [] { return false; });
    tones_.advance(synced_);
  }
  queue_tone(tones_.append(synced_, frequency, tone_steps(tone_steps_for_ticks(ticks))));
}

void Console::set_tone_mode(ToneMode mode) {
  step_boundary();
  tone_mode_ = mode;
  if (mode == ToneMode::Foreground) {
    block_until(tones_.all_done(), [] { return false; });
    tones_.advance(synced_);
  }
}

void Console::sleep_seconds(int n) {
  step_boundary();
  const std::int64_t last_tick = first_tick_after(synced_) + ticks_for_seconds(n) - 1;
  const std::uint64_t wakes = wake_events_;
  block_until(tick_start(last_tick), [&] { return wake_events_ != wakes; });
}

// ---- events ----

void Console::arm_timer(int seconds, Handler handler) {
  step_boundary();
  timer_period_ = ticks_for_seconds(seconds);
  timer_.handler = std::move(handler);
  restart_countdown();
}

void Console::timer_on() {
  step_boundary();
  if (timer_.state == SourceState::Off) restart_countdown();
  timer_.state = SourceState::On;
}

void Console::timer_off() {
  step_boundary();
  switch_off(timer_);
}

void Console::quit_trap_on(Handler handler) {
  quit_.handler = std::move(handler);
  quit_trap_on();
}

void Console::quit_trap_on() {
  step_boundary();
  quit_.state = SourceState::On;
}

void Console::quit_trap_off() {
  step_boundary();
  switch_off(quit_);
}

void Console::switch_off(Source& source) {
  // A recorded occurrence is dropped with the source.
  source.state = SourceState::Off;
  source.pending = false;
  source.found_at_check = 0;
}

// ---- wait loops ----

void Console::block_until_deliverable() {
  block_until(Cycles::max(), [this] { return deliverable(); });
}

KeyText Console::poll_key_until_pressed() {
  for (;;) {
    KeyText key = poll_key();
    if (!key.empty()) return key;
    block_until(Cycles::max(), [this] { return !keys_.empty() || deliverable(); });
  }
}

}  // namespace veldo
