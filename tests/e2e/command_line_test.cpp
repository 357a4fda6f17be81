// The command line of the built program: what each argument list prints, where, and with
// which exit status, also when the standard output cannot take it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_session.hpp"

extern char** environ;

namespace veldo::test {
namespace {

// Where the program's standard output goes.
enum class Out { Pipe, Full, Closed };

struct Ended {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args`, its input from /dev/null, its output as `out` says and its
// errors into a pipe; reads both pipes to their end.
Ended run(const std::vector<std::string>& args, Out out) {
  std::vector<std::string> words{VELDO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (out) {
    case Out::Pipe: posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1); break;
    case Out::Full: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
    case Out::Closed: posix_spawn_file_actions_addclose(&actions, 1); break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Ended e;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << VELDO_BINARY;
  } else {
    const bool ended = read_together(out_pipe[0], err_pipe[0], e.out, e.err);
    int status = 0;
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  return e;
}

const std::string kUsage = "usage: veldo [-h | --help | -V | --version]\n";
const std::string kVersion = "veldo " VELDO_VERSION "\n";

TEST(CommandLine, EachArgumentListGivesItsStatusAndOutput) {
  struct Case {
    std::vector<std::string> args;
    Out out;
    int status;
    std::string out_starts;  // the start of the standard output
    std::string err;         // the whole standard error
  };
  const std::string no_space = "veldo: cannot write to standard output: No space left on device\n";
  const std::string closed = "veldo: cannot write to standard output: Bad file descriptor\n";
  const Case cases[] = {
      {{"-h"}, Out::Pipe, 0, kUsage + "\n", ""},
      {{"--help"}, Out::Pipe, 0, kUsage + "\n", ""},
      {{"-V"}, Out::Pipe, 0, kVersion, ""},
      {{"--version"}, Out::Pipe, 0, kVersion, ""},
      {{"--bogus"}, Out::Pipe, 2, "", "veldo: unknown option '--bogus'\n" + kUsage},
      {{"-x"}, Out::Pipe, 2, "", "veldo: unknown option '-x'\n" + kUsage},
      // No bundled short options and no abbreviations: each is an option of its own.
      {{"-hV"}, Out::Pipe, 2, "", "veldo: unknown option '-hV'\n" + kUsage},
      {{"--vers"}, Out::Pipe, 2, "", "veldo: unknown option '--vers'\n" + kUsage},
      {{"--help=all"}, Out::Pipe, 2, "", "veldo: unknown option '--help=all'\n" + kUsage},
      {{"--help", "--bogus"}, Out::Pipe, 2, "", "veldo: unknown option '--bogus'\n" + kUsage},
      {{"workout"}, Out::Pipe, 2, "", "veldo: unexpected argument 'workout'\n" + kUsage},
      {{"-"}, Out::Pipe, 2, "", "veldo: unexpected argument '-'\n" + kUsage},
      {{""}, Out::Pipe, 2, "", "veldo: unexpected argument ''\n" + kUsage},
      {{"--help", "--version"}, Out::Pipe, 2, "", "veldo: one option at a time\n" + kUsage},
      // "--" ends the options: the program then runs, here without a terminal.
      {{"--"}, Out::Pipe, 2, "", "veldo: needs a terminal on standard input and output\n"},
      {{"--", "--help"}, Out::Pipe, 2, "", "veldo: unexpected argument '--help'\n" + kUsage},
      {{"--", "--"}, Out::Pipe, 2, "", "veldo: unexpected argument '--'\n" + kUsage},
      {{"-V", "--"}, Out::Pipe, 0, kVersion, ""},
      {{"-V", "-V"}, Out::Pipe, 2, "", "veldo: one option at a time\n" + kUsage},
      // Wrong use is reported on stderr, so an unusable standard output does not change it.
      {{"--bogus"}, Out::Full, 2, "", "veldo: unknown option '--bogus'\n" + kUsage},
      {{"--bogus"}, Out::Closed, 2, "", "veldo: unknown option '--bogus'\n" + kUsage},
      // Output that is lost is an error, not a success.
      {{"--help"}, Out::Full, 1, "", no_space},
      {{"-h"}, Out::Full, 1, "", no_space},
      {{"--version"}, Out::Full, 1, "", no_space},
      {{"-V"}, Out::Full, 1, "", no_space},
      {{"--help"}, Out::Closed, 1, "", closed},
      {{"--version"}, Out::Closed, 1, "", closed},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += "'" + a + "' ";
    what += c.out == Out::Pipe ? "to a pipe" : c.out == Out::Full ? "to /dev/full" : "to a closed stdout";
    const Ended e = run(c.args, c.out);
    EXPECT_EQ(e.status, c.status) << what;
    EXPECT_EQ(e.out.substr(0, c.out_starts.size()), c.out_starts) << what;
    if (c.out_starts.empty() || c.out_starts == kVersion) {
      EXPECT_EQ(e.out, c.out_starts) << what;
    }
    EXPECT_EQ(e.err, c.err) << what;
  }
}

TEST(CommandLine, HelpTellsTheKeysTheExitStatusesAndTheEnvironment) {
  const Ended help = run({"--help"}, Out::Pipe);
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(run({"-h"}, Out::Pipe).out, help.out);
  const char* const mentions[] = {
      "-h, --help", "-V, --version", "F1",   "Ctrl+C",    "Ctrl+Z", "SPACE",    "Esc",  "Exit status:\n  0 ", "\n  1 ",
      "\n  2 ",     "\n  128+N ",    "TERM", "COLORTERM", "LC_ALL", "LC_CTYPE", "LANG", "VELDO_AUDIO_DEVICE",
  };
  for (const char* m : mentions) EXPECT_NE(help.out.find(m), std::string::npos) << m << " in\n" << help.out;
  // It reads in a terminal of 80 columns.
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(help.out.back(), '\n');
}

}  // namespace
}  // namespace veldo::test
