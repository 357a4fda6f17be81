#pragma once
// The host on a real terminal: raw keyboard input, the screen drawn by the diffing
// renderer, the real clock, and the terminal given back as it was on every way out.
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <ctime>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/host.hpp"
#include "console/terminal/key_decoder.hpp"
#include "console/terminal/renderer.hpp"
#include "console/terminal/terminal_features.hpp"

namespace veldo::terminal {

// Ends the program from inside the host: main catches it, after the terminal has been
// restored, prints `message` (when not empty) on stderr and exits with `status`.
struct HostFatal {
  int status = 1;
  std::string message;
};

// Every system call the host makes on the terminal and its pipes, so that tests can put
// in a short write, EINTR, EIO or a terminal that went away. The defaults are the real ones.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  // ppoll without a signal mask: `timeout` null waits for ever.
  virtual int poll(pollfd* fds, nfds_t count, const timespec* timeout);
  virtual int tcgetattr(int fd, termios* modes);
  virtual int tcsetattr(int fd, int when, const termios* modes);
  // The terminal's size in cells; -1 when it cannot be had.
  virtual int window_size(int fd, int* columns, int* rows);

  static SystemCalls& real();
};

// How long one wait may block to reach model time `to` from `from`; nullopt for ever.
// poll's timer slack is a thousandth of its timeout (a millisecond late for a count of one
// second), so a long wait stops short of its deadline by more than twice that, and the
// rest is waited for with a short timeout, whose slack is the kernel's default 50 us.
// Rounded up, so that a wait never ends just before its deadline and spins.
std::optional<std::chrono::nanoseconds> wait_timeout(Cycles from, Cycles to);

struct TerminalOptions {
  int input_fd = 0;
  int output_fd = 1;
  SystemCalls* calls = nullptr;  // null: the real system calls
  TerminalFeatures features;     // what the terminal and the locale can show
  bool handle_signals = true;    // SIGWINCH, SIGCONT and the ones that end the program
  bool capture_stderr = true;    // hold fd 2 in a buffer while the full screen is up
  // How long to wait for the terminal to answer the keyboard-protocol query.
  std::chrono::milliseconds detect_timeout{1000};

  static TerminalOptions from_environment();
};

class TerminalHost final : public Host {
 public:
  // The standard input and output, configured from the environment.
  TerminalHost(ModelClock clock, ToneSink* sink);
  TerminalHost(ModelClock clock, ToneSink* sink, TerminalOptions options);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  Cycles now() override;
  void present(const Screen& screen) override;
  std::vector<TimedPress> wait_until(Cycles deadline) override;
  std::vector<TimedPress> take_presses() override;
  void queue_tone(const ToneSpan& tone) override;

  // Gives the terminal back: keyboard protocol, paste mode, colours, cursor, autowrap,
  // main screen and termios modes; then prints what was written to stderr meanwhile.
  // Safe to call more than once; the destructor calls it.
  void restore();

  // The kitty keyboard protocol answered and was switched on.
  bool keyboard_protocol() const { return keyboard_pushed_; }
  const TerminalFeatures& features() const { return features_; }

 private:
  void start();
  void enter_modes();
  void detect_keyboard_protocol();
  // One wait for input, a signal or `timeout_ms`; then everything that came is handled.
  void poll_once(std::optional<std::chrono::nanoseconds> timeout);
  void read_input();
  void handle_signals();
  void drain_stderr();
  void take_decoded(Cycles at);
  void after_wake();
  void write_all(std::string_view data);
  void write_best_effort(std::string_view data);
  [[noreturn]] void fail(int status, std::string message);
  void update_size();
  void start_stderr_capture();
  void stop_stderr_capture();
  void install_signal_handlers();
  void remove_signal_handlers();

  ModelClock clock_;
  ToneSink* sink_;
  TerminalOptions options_;
  SystemCalls* calls_;
  TerminalFeatures features_;
  KeyDecoder decoder_;
  Renderer renderer_;
  std::vector<TimedPress> pending_;
  std::string out_;

  termios saved_modes_{};
  termios raw_modes_{};
  bool modes_saved_ = false;
  bool entered_ = false;
  bool detecting_ = false;
  bool keyboard_pushed_ = false;
  bool restored_ = false;

  int signal_pipe_[2] = {-1, -1};
  bool signals_installed_ = false;

  int saved_stderr_ = -1;
  int stderr_pipe_ = -1;  // read end; fd 2 is the write end while capturing
  std::string captured_;
  std::size_t dropped_ = 0;
};

}  // namespace veldo::terminal
