// A test program, built with the tests and never installed: the terminal host set up as
// the program sets it up, a screen drawn, and then, at the first key, the crash that its
// one argument names. The shipped program has no way to crash on purpose.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#include "console/helper_thread_signals.hpp"
#include "console/screen.hpp"
#include "console/terminal/terminal_features.hpp"
#include "console/terminal/terminal_host.hpp"

namespace {

[[noreturn]] void crash(std::string_view how) {
  if (how == "segv") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (how == "bus") {
    // A page of a file that has no byte in it.
    char path[] = "/tmp/veldo-crash-XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page != MAP_FAILED) (void)page[0];
  } else if (how == "abort") {
    std::abort();
  } else if (how == "terminate") {
    std::terminate();
  } else if (how == "segv-in-thread") {
    // As the sound thread runs.
    const sigset_t helper = veldo::helper_thread_signals();
    pthread_sigmask(SIG_BLOCK, &helper, nullptr);
    std::thread([] {
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
    }).join();
  }
  std::_Exit(99);  // a crash that did not come
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const veldo::terminal::TerminalEnvironment env = veldo::terminal::read_terminal_environment(STDOUT_FILENO);
  veldo::terminal::TerminalOptions options;
  options.features = veldo::terminal::terminal_features(env);
  veldo::terminal::TerminalHost host(veldo::ModelClock{}, nullptr, options);
  veldo::Screen screen;
  screen.locate(1, 1);
  screen.print_text("ready to crash");
  host.present(screen, true);
  while (host.wait_until(host.now() + veldo::Cycles{veldo::kCyclesPerSecond}).empty()) {
  }
  crash(argv[1]);
}
