#pragma once
// The signals a helper thread (the sound thread, and those its library starts) blocks:
// every one but the crashes. The program thread alone handles the signals that are sent,
// but a crash is delivered to the thread that caused it, and the kernel sends one that is
// blocked there straight to its default action, past the handler that gives the terminal
// back.
#include <csignal>

namespace veldo {

inline sigset_t helper_thread_signals() {
  sigset_t set;
  sigfillset(&set);
  for (const int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigdelset(&set, crash);
  return set;
}

}  // namespace veldo
