#pragma once
// The console the screens talk to: text screen, keyboard, tones, clock, the interval timer
// and the quit key. Every operation begins with a step boundary check, at which at most
// one event is delivered by running its handler.
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "console/cycles.hpp"
#include "console/host.hpp"
#include "console/keyboard_queue.hpp"
#include "console/keys.hpp"
#include "console/pc_colour.hpp"
#include "console/screen.hpp"
#include "console/tone_generator.hpp"

namespace veldo {

enum class Visibility { Unchanged, Shown, Hidden };
inline constexpr int kUnchanged = 0;  // a row or column that `locate` keeps

using Handler = std::function<void()>;

class Console {
 public:
  explicit Console(Host& host) : host_(host) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Text screen.
  void clear_screen();
  void set_colours(int foreground, int background);
  void set_colours(PcColour foreground, PcColour background) {
    set_colours(colour_value(foreground), colour_value(background));
  }
  void set_colours(Blinking foreground, PcColour background) {
    set_colours(colour_value(foreground), colour_value(background));
  }
  void locate(int row, int column, Visibility visibility = Visibility::Unchanged);
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void print_number(std::int16_t n);
  std::uint8_t char_at(int row, int column);

  // Keyboard.
  KeyText poll_key();
  KeyText wait_key();  // one character; a two-character key reads as character 0 alone
  void flush_keys();

  // Tones and time.
  void play_tone(int frequency, double ticks);
  void set_tone_mode(ToneMode mode);
  void sleep_seconds(int n);

  // Events.
  void arm_timer(int seconds, Handler handler);
  void timer_on();
  void timer_off();
  void quit_trap_on(Handler handler);  // binds the quit handler, then as below
  void quit_trap_on();
  void quit_trap_off();

  // Wait loops. Each pass is a step; between passes they block in the host until the
  // next moment that can change their outcome, so no wait spins. `idle` is forced inline:
  // the compiler keeps a call that never returns out of line, a frame more to unwind.
  [[noreturn, gnu::always_inline]] void idle() {
    for (;;) {
      step_boundary();
      block_until_deliverable();
    }
  }
  KeyText poll_key_until_pressed();

  // Called by whoever catches a `continue at` that unwound through handlers: the handler
  // that continued (the innermost) comes out of suspension; those it abandoned stay
  // suspended. Done here, not by a destructor in the delivery, so that the unwinding finds
  // no cleanup to stop at on its way.
  void continued() {
    if (!running_.empty() && running_.back().source->state == SourceState::Suspended)
      running_.back().source->state = SourceState::On;
    running_.clear();
  }
  // Shows the screen as it is; for the very end of the program.
  void present() {
    if (ahead_) catch_up_to_boundary();
    present_if_changed();
  }

  // How far model time may run ahead of the host's clock while the program only queues
  // tones behind a full queue: it sleeps once for that stretch, not once per tone. The tones
  // queued ahead reach the host once its clock has come to when they were queued, and an F1
  // that comes meanwhile takes the console back to the tone it came in.
  static constexpr Cycles kMostAhead{kCyclesPerSecond / 2};

  // Inspection, for tests and the host.
  const Screen& screen() const { return screen_; }
  // The model time the console has reached: ahead of the host's clock while the program
  // queues tones behind a full queue.
  Cycles model_time() const { return synced_; }
  ToneMode tone_mode() const { return tone_mode_; }
  std::size_t keys_waiting() const { return keys_.size(); }
  enum class SourceState { Off, On, Suspended };
  SourceState timer_state() const { return timer_.state; }
  SourceState quit_trap_state() const { return quit_.state; }
  bool timer_pending() const { return timer_.pending; }
  bool quit_pending() const { return quit_.pending; }

 private:
  struct Source {
    SourceState state = SourceState::Off;
    bool pending = false;
    std::uint64_t found_at_check = 0;  // 0 until a boundary check has seen the occurrence
    Handler handler;
  };
  // A handler being run, kept alive here: it may re-arm its source and replace the
  // source's own copy. A deque, so that a nested delivery moves none that runs.
  struct Running {
    Source* source;
    Handler handler;
  };

  // Every `continue at` from a handler unwinds through the frames between the handler and
  // the control loop, and each frame costs; so the check and `idle` are inline and the
  // delivery is one frame.
  void step_boundary() {
    if (ahead_) catch_up_to_boundary();
    sync();
    ++checks_;
    if (timer_.pending || quit_.pending) deliver_oldest();
  }
  void deliver_oldest();
  // Waits until the host's clock reaches the model time, taking in the presses that come;
  // with `until_event`, no longer than until one of them can be delivered.
  void catch_up(bool until_event);
  // Catches up, and where an F1 took the console back meanwhile, delivers it and replays
  // the tones it took back; until the clock has reached the model time.
  void catch_up_to_boundary();
  // The rest of play_tone after its step boundary.
  void queue_after_boundary(int frequency, double ticks);
  void queue_tone(const ToneSpan& tone);
  void hand_over(Cycles until);
  // A play_tone made ahead of the clock: its boundary, its arguments and what the
  // boundary and the call change, as they stood before it.
  struct AheadCall {
    Cycles boundary;
    int frequency;
    double ticks;
    std::int64_t timer_next_fire;
    bool timer_pending, quit_pending;
    std::uint64_t timer_found, quit_found, checks, queued;
    ToneGenerator tones;
  };
  // Takes the console back to the first call ahead whose boundary would have seen a press
  // at `at`, if none of its tones has reached the host; false if there is none.
  bool rewind_to(Cycles at);
  // Delivers the F1 that took the console back, then, if its handler returns, makes the
  // calls taken back again.
  void resume_after_rewind();
  void block_until_deliverable();
  bool deliverable() const;
  static void switch_off(Source& source);
  // Brings the models up to the host's "now": ticks, timer firings, key presses.
  void sync();
  void absorb(const std::vector<TimedPress>& presses);
  void count_ticks_until(Cycles t);
  void handle_press(const KeyPress& press);
  // Blocks until `deadline` or until `done()` holds; nothing is delivered meanwhile.
  template <class Done>
  void block_until(Cycles deadline, Done done);
  // When the next firing that can be delivered comes, or Cycles::max().
  Cycles next_deliverable_firing() const;
  // When the screen next changes by itself (a blink flip), or Cycles::max().
  Cycles next_blink_change() const;
  void restart_countdown();
  void present_if_changed();

  Host& host_;
  Screen screen_;
  KeyboardQueue keys_;
  ToneGenerator tones_;
  ToneMode tone_mode_ = ToneMode::Foreground;

  Source timer_;
  Source quit_;
  std::int64_t timer_period_ = 0;     // ticks; 0 before the first arm_timer
  std::int64_t timer_next_fire_ = 0;  // grid tick of the next firing
  std::uint64_t checks_ = 0;
  std::deque<Running> running_;  // innermost last

  std::uint64_t presented_version_ = ~std::uint64_t{0};
  bool presented_blink_on_ = true;
  bool screen_blinks_ = false;     // a blinking cell shows a character: the screen flips
  Cycles blink_since_{};           // when the screen began to blink
  Cycles synced_{};                // model time the models are brought up to
  bool ahead_ = false;             // synced_ may be ahead of the host's clock
  std::uint64_t wake_events_ = 0;  // key presses and events of sources that are on

  struct HeldTone {
    Cycles queued_at;  // when the console would have queued it without running ahead
    ToneSpan tone;
    // Handed over no later than halfway to its start, where tones are short.
    Cycles hand_by() const { return queued_at + Cycles{(tone.start - queued_at).count() / 2}; }
  };
  std::deque<HeldTone> held_;              // queued ahead, not yet handed to the host
  std::uint64_t queued_ = 0;               // tones queued so far, handed or held
  std::vector<AheadCall> ahead_calls_;     // since the console last caught up
  std::vector<AheadCall> taken_back_;      // by an F1 that is about to be delivered
  std::vector<TimedPress> later_presses_;  // came with that F1; taken in after it
};

}  // namespace veldo
