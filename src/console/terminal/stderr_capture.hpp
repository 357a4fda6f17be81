#pragma once
// Holds what is written to stderr while the full screen is up (a library's warning would
// scribble over the screen) in a bounded buffer, and prints it once the terminal is back.
#include <chrono>
#include <cstddef>
#include <string>

#include "console/terminal/system_calls.hpp"

namespace veldo::terminal {

class StderrCapture {
 public:
  static constexpr std::size_t kLimit = 16 * 1024;

  // Puts a pipe on descriptor 2. Where that cannot be done, stderr stays as it is.
  explicit StderrCapture(SystemCalls& calls);
  ~StderrCapture() { stop(std::chrono::steady_clock::now()); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The pipe's read end, to wait on; -1 while not capturing.
  int fd() const { return read_end_; }
  // The real stderr while capturing; -1 otherwise.
  int saved_fd() const { return read_end_ >= 0 ? saved_ : -1; }
  // Takes what is in the pipe into the buffer; beyond the limit it is counted and dropped.
  void drain();
  // Gives descriptor 2 back and writes what was held to it, for as long as `deadline`
  // allows. Safe to call twice.
  void stop(std::chrono::steady_clock::time_point deadline);

 private:
  SystemCalls& calls_;
  int saved_ = -1;     // the real stderr
  int read_end_ = -1;  // descriptor 2 is the write end while capturing
  std::string held_;
  std::size_t dropped_ = 0;
};

}  // namespace veldo::terminal
