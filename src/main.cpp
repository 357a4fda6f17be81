// veldo: the exercise timer in a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "console/host.hpp"
#include "console/terminal/terminal_host.hpp"
#include "console/sound/sound_output.hpp"
#include "flow/run.hpp"

namespace {

constexpr std::string_view kUsage = "usage: veldo [--help | --version]";

void print_line(std::FILE* to, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
}

int run() {
  veldo::ModelClock clock;
  veldo::SoundOutput sound(clock, veldo::sound_options(std::getenv("VELDO_AUDIO_DEVICE"),
                                                      std::getenv("VELDO_SOUND_REPORT")));
  int status = 0;
  std::string message;
  try {
    veldo::terminal::TerminalHost host(clock, &sound);
    status = veldo::run_program(host);
  } catch (const veldo::terminal::HostFatal& fatal) {
    // The host is gone by now, and with it the full screen: the terminal is as it was.
    status = fatal.status;
    message = fatal.message;
  } catch (const std::exception& e) {
    status = 1;
    message = std::string("veldo: ") + e.what();
  }
  if (!message.empty()) print_line(stderr, message);
  const std::string sound_status = sound.status_line();
  if (!sound_status.empty()) print_line(stderr, sound_status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    print_line(stdout, kUsage);
    print_line(stdout, "A full-screen exercise timer that counts sets, repetitions and rests.");
    print_line(stdout, "F1 (or Ctrl+C) is the quit key; the screens tell the other keys.");
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    print_line(stdout, "veldo " VELDO_VERSION);
    return 0;
  }
  if (argc != 1) {
    print_line(stderr, kUsage);
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    print_line(stderr, "veldo: needs a terminal on standard input and output");
    return 2;
  }
  return run();
}
