// veldo: the exercise timer in a terminal.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"
#include "console/host_fatal.hpp"
#include "console/model_clock.hpp"
#include "console/sound/sound_output.hpp"
#include "console/terminal/system_calls.hpp"
#include "console/terminal/terminal_features.hpp"
#include "console/terminal/terminal_host.hpp"
#include "flow/run.hpp"

namespace {

constexpr std::string_view kUsage = "usage: veldo [-h | --help | -V | --version]";

// --help: the usage, then a short guide for the first start.
constexpr std::string_view kHelp[] = {
    "A full-screen exercise timer: it counts the sets, repetitions and rests of a",
    "workout in a terminal of at least 80 x 25 and marks every count with a tone.",
    "",
    "Options:",
    "  -h, --help        print this help and end",
    "  -V, --version     print the version and end",
    "",
    "Keys:",
    "  F1 or Ctrl+C      skip ahead or quit; at the end prompt it ends the program",
    "  \\                 the same as F1 on the preset and custom screens and prompts",
    "  SPACE             go on, take the marked preset, start the workout",
    "  Esc               on the preset screen: build a custom workout",
    "  Down or 2         move the marker down",
    "  Left/Right, 4/6   on the custom screen: change the marked value",
    "  Ctrl+Z            give the terminal back and stop; `fg` brings the screen back",
    "",
    "Exit status:",
    "  0                 ended at the end prompt (or after --help or --version)",
    "  1                 an error: the terminal failed or closed, or output was lost",
    "  2                 wrong use, or no usable terminal",
    "  128+N             ended by signal N (SIGHUP, SIGINT, SIGQUIT, SIGTERM)",
    "",
    "Environment:",
    "  TERM, COLORTERM   the terminal's type and whether it shows 24-bit colour",
    "  LC_ALL, LC_CTYPE, LANG",
    "                    the locale: UTF-8 characters only in a UTF-8 locale",
    "  VELDO_AUDIO_DEVICE",
    "                    the ALSA device to play to instead of \"default\" (a plain",
    "                    name such as \"null\"; any other value means \"default\")",
};

void print_line(std::FILE* to, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
}

// What the command line asks for.
struct Request {
  enum class Kind { Run, Help, Version, Wrong };
  Kind kind = Kind::Run;
  std::string problem;  // for Wrong: what is wrong, for the first line on stderr
};

Request read_command_line(int argc, char** argv) {
  using Kind = Request::Kind;
  Request request;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--" && !options_ended) {
      options_ended = true;  // as for every command: what follows is no option
      continue;
    }
    const bool option = !options_ended && arg.size() > 1 && arg[0] == '-';
    Kind kind = Kind::Wrong;
    if (option && (arg == "-h" || arg == "--help"))
      kind = Kind::Help;
    else if (option && (arg == "-V" || arg == "--version"))
      kind = Kind::Version;
    else if (option)
      return {Kind::Wrong, "unknown option '" + std::string(arg) + "'"};
    else
      return {Kind::Wrong, "unexpected argument '" + std::string(arg) + "'"};
    if (request.kind != Kind::Run) return {Kind::Wrong, "one option at a time"};
    request.kind = kind;
  }
  return request;
}

// Output to a full disk or a closed descriptor fails only at the flush or the close.
int finish_stdout() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::fclose(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "veldo: cannot write to standard output: %s\n", std::strerror(error));
  return 1;
}

// What is left to say once the terminal is given back, written as the modes' undo is: to a
// terminal that takes nothing (a stalled window, a stopped tmux server) only for so long,
// so that an ending signal still ends the program within a quarter of a second.
constexpr std::chrono::milliseconds kExitLinesBudget{50};

void print_exit_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!line.empty()) text += line + "\n";
  }
  veldo::terminal::write_within(veldo::terminal::SystemCalls::real(), STDERR_FILENO, text,
                                std::chrono::steady_clock::now() + kExitLinesBudget);
}

int run(const veldo::terminal::TerminalEnvironment& env) {
  veldo::ModelClock clock;
  veldo::SoundOutput sound(clock,
                           veldo::sound_options(std::getenv("VELDO_AUDIO_DEVICE"), std::getenv("VELDO_SOUND_REPORT")));
  int status = 0;
  std::string message;
  try {
    veldo::terminal::TerminalOptions options;
    options.features = veldo::terminal::terminal_features(env);
    veldo::terminal::TerminalHost host(clock, &sound, options);
    // Gone before the host: the sound thread's stop is under way while the terminal is
    // given back, so that a device and a terminal that both hang cost one wait, not two.
    struct BeginSoundStop {
      veldo::SoundOutput& sound;
      ~BeginSoundStop() { sound.begin_stop(); }
    } begin_sound_stop{sound};
    status = veldo::run_program(host);
  } catch (const veldo::HostFatal& fatal) {
    // The host is gone by now, and with it the full screen: the terminal is as it was.
    status = fatal.status;
    message = fatal.message;
  } catch (const std::exception& e) {
    status = 1;
    message = std::string("veldo: ") + e.what();
  }
  print_exit_lines({message, sound.status_line(), veldo::terminal::assumed_terminal_note(env)});
  // A sound thread held in a device call (an open that never returns) is left to the end
  // of the process, which then runs no exit-time destructors under it.
  if (!sound.stop()) {
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Request request = read_command_line(argc, argv);
  switch (request.kind) {
    case Request::Kind::Help:
      print_line(stdout, kUsage);
      print_line(stdout, "");
      for (std::string_view line : kHelp) print_line(stdout, line);
      return finish_stdout();
    case Request::Kind::Version: print_line(stdout, "veldo " VELDO_VERSION); return finish_stdout();
    case Request::Kind::Wrong:
      print_line(stderr, "veldo: " + request.problem);
      print_line(stderr, kUsage);
      return 2;
    case Request::Kind::Run: break;
  }
  // After --help and --version, whose output to a closed stdout must fail.
  veldo::terminal::fill_closed_standard_streams();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    print_line(stderr, "veldo: needs a terminal on standard input and output");
    return 2;
  }
  // terminfo and the locale, once: what the terminal can show is settled here.
  const veldo::terminal::TerminalEnvironment env = veldo::terminal::read_terminal_environment(STDOUT_FILENO);
  if (const std::string why = veldo::terminal::unusable_terminal(env); !why.empty()) {
    print_line(stderr, why);
    return 2;
  }
  return run(env);
}
