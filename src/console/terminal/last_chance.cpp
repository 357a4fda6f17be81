#include "console/terminal/last_chance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <exception>

namespace veldo::terminal {
namespace {

// What the handler gives back, in two slots: the one being filled is never the one a
// handler may be reading.
struct Slot {
  std::array<char, 2048> undo{};
  std::size_t undo_size = 0;
  LastChance state;
};
Slot g_slots[2];
std::atomic<Slot*> g_recorded{nullptr};
std::atomic<bool> g_given_back{false};
static_assert(std::atomic<Slot*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction g_previous[std::size(kCrashes)];
std::terminate_handler g_previous_terminate = nullptr;
bool g_installed = false;

// A stack of its own for the handler, so that a stack that ran out can still be given back.
alignas(16) char g_handler_stack[64 * 1024];

void write_all(int fd, const char* data, std::size_t size) {
  // The output is non-blocking while the program runs: a terminal that takes nothing
  // gets a few tries, a tenth of a second at most.
  for (int waits = 0; size > 0 && waits < 10;) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
      ++waits;
    } else {
      return;
    }
  }
}

// Async-signal-safe from here on: write, poll, fcntl, tcsetattr, dup2.
void give_back() {
  if (g_given_back.exchange(true)) return;
  const Slot* slot = g_recorded.load();
  if (slot == nullptr) return;
  const int saved_errno = errno;
  const LastChance& s = slot->state;
  if (s.output_fd >= 0) write_all(s.output_fd, slot->undo.data(), slot->undo_size);
  if (s.output_fd >= 0 && s.output_flags >= 0) ::fcntl(s.output_fd, F_SETFL, s.output_flags);
  if (s.input_fd >= 0) ::tcsetattr(s.input_fd, TCSANOW, &s.modes);
  // What the crash prints (the C++ runtime's reason, a sanitizer's report) reaches the user.
  if (s.saved_stderr >= 0) ::dup2(s.saved_stderr, STDERR_FILENO);
  errno = saved_errno;
}

extern "C" void on_crash(int signo) {
  give_back();
  for (std::size_t i = 0; i < std::size(kCrashes); ++i) {
    if (kCrashes[i] == signo) ::sigaction(signo, &g_previous[i], nullptr);
  }
  // Delivered once this handler returns; a fault that returns faults again, either way
  // into the previous action.
  ::raise(signo);
}

void on_terminate() {
  give_back();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void install() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = g_handler_stack;
    ours.ss_size = sizeof g_handler_stack;
    ::sigaltstack(&ours, nullptr);
  }
  struct sigaction crash {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kCrashes); ++i) ::sigaction(kCrashes[i], &crash, &g_previous[i]);
  g_previous_terminate = std::set_terminate(on_terminate);
  g_installed = true;
}

}  // namespace

void record_last_chance(const LastChance& state) {
  if (!g_installed) install();
  Slot& slot = g_recorded.load() == &g_slots[0] ? g_slots[1] : g_slots[0];
  slot.state = state;
  slot.undo_size = std::min(state.undo.size(), slot.undo.size());
  std::copy_n(state.undo.data(), slot.undo_size, slot.undo.data());
  slot.state.undo = {};
  g_recorded.store(&slot);
  g_given_back.store(false);
}

void clear_last_chance() { g_recorded.store(nullptr); }

}  // namespace veldo::terminal
