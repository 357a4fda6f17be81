#pragma once
// The host on a real terminal: the wait loop. It waits for keyboard bytes, signals, the
// stderr capture and the next deadline in one poll, feeds the key decoder, and has the
// renderer draw. The terminal's modes, the signals and stderr belong to the session.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/host_fatal.hpp"
#include "console/model_clock.hpp"
#include "console/terminal/key_decoder.hpp"
#include "console/terminal/renderer.hpp"
#include "console/terminal/system_calls.hpp"
#include "console/terminal/terminal_features.hpp"
#include "console/terminal/terminal_session.hpp"

namespace veldo::terminal {

// When the wait loop's timer (CLOCK_MONOTONIC, absolute) must go off for model time `at`
// to have come: within a nanosecond of the first at which `clock.now()` reads `at`. A timer
// goes off on its time, without the slack that the kernel gives a poll's timeout (a
// thousandth of it: a millisecond late for a count of a second).
timespec timer_expiry(const ModelClock& clock, Cycles at);

struct TerminalOptions {
  int input_fd = 0;
  int output_fd = 1;
  SystemCalls* calls = nullptr;  // null: the real system calls
  TerminalFeatures features;     // what the terminal and the locale can show
  bool handle_signals = true;    // SIGWINCH, SIGTSTP, SIGCONT and the ones that end the program
  bool capture_stderr = true;    // hold fd 2 in a buffer while the full screen is up
  // How long to wait for the terminal to answer the start-up queries.
  std::chrono::milliseconds detect_timeout{1000};
};

class TerminalHost final : public Host {
 public:
  // Keys are looked for at most this often between waits, so that the console's many
  // operations cost no system call each, and F1 is still seen this soon.
  static constexpr Cycles kInputCheckInterval = from_nanoseconds(std::chrono::milliseconds(1));

  TerminalHost(ModelClock clock, ToneSink* sink, TerminalOptions options);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  Cycles now() override;
  void present(const Screen& screen, bool blink_on) override;
  std::vector<TimedPress> wait_until(Cycles deadline) override;
  // Reads the keys that came, and handles the signals; never draws.
  std::vector<TimedPress> take_presses() override;
  void queue_tone(const ToneSpan& tone) override;

  // Gives the terminal back and prints what was written to stderr meanwhile. Safe to call
  // more than once; the destructor calls it.
  void restore() { session_.restore(); }

  // The kitty keyboard protocol answered and was switched on.
  bool keyboard_protocol() const { return keyboard_pushed_; }
  // The terminal was asked to grow to 80 x 25.
  bool asked_for_size() const { return asked_for_size_; }
  const TerminalFeatures& features() const { return features_; }
  const TerminalSession& session() const { return session_; }

 private:
  void start();
  // Asks for the keyboard protocol and, where the window is too small, for its size.
  void detect();
  // One wait for input, a signal, stderr or the timer, `timeout` at most (nullopt: until
  // one of them); then everything that came is taken in. Never draws.
  void poll_once(std::optional<std::chrono::nanoseconds> timeout);
  void read_input();
  void take_decoded(Cycles at);
  // What the signals asked for: a new size, a full redraw.
  void take_session_events();
  // Draws what the wait loop owes the terminal: a full redraw after a resize or a resume.
  void draw_due();
  void arm_timer(Cycles at);
  void update_size();
  // Reads the clock, and keeps the time read for the next take_presses.
  Cycles read_clock() {
    seen_fresh_ = true;
    return seen_ = clock_.now();
  }

  ModelClock clock_;
  ToneSink* sink_;
  TerminalOptions options_;
  SystemCalls* calls_;
  TerminalFeatures features_;
  TerminalSession session_;
  KeyDecoder decoder_;
  Renderer renderer_;
  std::vector<TimedPress> pending_;
  std::string out_;

  UniqueFd timer_fd_;
  std::optional<Cycles> timer_at_;  // armed and not yet gone off
  Cycles last_check_{};
  // The latest time the clock was read, and whether it was read since the last
  // take_presses. The console reads now() after every take_presses, so the next one can go
  // by that time, a step old, without reading the clock again.
  Cycles seen_{};
  bool seen_fresh_ = false;
  bool presented_ = false;
  bool redraw_due_ = false;
  bool detecting_ = false;
  bool keyboard_pushed_ = false;
  bool asked_for_size_ = false;
};

}  // namespace veldo::terminal
