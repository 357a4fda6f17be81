/*
 * Runs a sound server as child processes inside a directory of its own and talks to it through
 * pactl and parec. The constructor writes the client configuration, starts a bus if PipeWire needs
 * one, and calls start(), which launches the daemons and waits until pactl gets an answer.
 * Children are created by spawn() and reaped by end() or a waitpid() poll; a pid of -1 means there
 * is no process. Daemons are ended in the reverse of their starting order, and kill_daemon()
 * followed by start() restarts them on the same socket.
 */
#include "support/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace veldo::test {

namespace {

using namespace std::chrono_literals;

// Runs `args` with `env` and stdout to `out` (or /dev/null); stderr to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
            const std::string& log) {
  // The arrays point into the strings of `args` and `env`, and are built before the fork so that
  // the child has no vectors to grow.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Opened in the parent, so the output file exists and is empty by the time this function
  // returns. The log is appended to, because several daemons share one. Close-on-exec drops these
  // descriptors in the child, while the dup2 copies on 0, 1 and 2 stay open.
  const int out_fd = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own keeps a Ctrl-C meant for the test run from reaching the child.
    setpgid(0, 0);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(log_fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    // A program that cannot be run shows up as exit status 127, not as a failed spawn: the parent
    // has a valid pid either way. _exit leaves the parent's buffered output and exit handlers
    // alone.
    _exit(127);
  }
  for (const int fd : {out_fd, log_fd, in_fd}) {
    if (fd >= 0) ::close(fd);
  }
  return pid;
}

// Ends `pid` with `sig` and reaps it.
void end(pid_t* pid, int sig) {
  // Also protects the kill below, where 0 or -1 would signal a whole group or every process it may
  // reach.
  if (*pid <= 0) return;
  ::kill(*pid, sig);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // Zero means still running. After five seconds SIGKILL follows, and the blocking wait then reaps
  // the child.
  while (waitpid(*pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(*pid, SIGKILL);
      waitpid(*pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  *pid = -1;
}

// Gives the exit status, or -1 when the fork or wait failed or a signal ended the program. It
// waits without a time limit.
int run_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  const pid_t pid = spawn(args, env, "", log);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> PulseServer::programs(Kind kind) {
  // pactl and parec are in both lists because pactl() and record() run them for either kind.
  if (kind == Kind::pulseaudio) return {"pulseaudio", "pactl", "parec"};
  return {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "parec"};
}

PulseServer::PulseServer(std::filesystem::path dir, Kind kind) : kind_(kind), dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_ / "run");
  std::filesystem::create_directories(dir_ / "home" / ".config" / "pulse");
  socket_ = (dir_ / "run" / "native").string();  // PULSE_RUNTIME_PATH says where, for both
  std::ofstream(dir_ / "home" / ".config" / "pulse" / "client.conf") << "autospawn = no\n";
  std::ofstream(dir_ / "home" / ".asoundrc") << "pcm.!default { type pulse server \"unix:" << socket_ << "\" }\n"
                                             << "ctl.!default { type pulse server \"unix:" << socket_ << "\" }\n";
  if (kind_ == Kind::pipewire) {
    // Kept apart from daemons_, so the bus survives kill_daemon() and serves the next start() as
    // well.
    bus_ = spawn({"dbus-daemon", "--session", "--address=unix:path=" + (dir_ / "run" / "bus").string(), "--nofork",
                  "--nopidfile"},
                 server_env(), "", (dir_ / "dbus.log").string());
  }
  start();
}

PulseServer::~PulseServer() {
  stop_recording();
  for (auto d = daemons_.rbegin(); d != daemons_.rend(); ++d) end(&*d, SIGTERM);
  end(&bus_, SIGTERM);
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_env() const {
  return {{"HOME", (dir_ / "home").string()},
          {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
          {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
          {"PULSE_SERVER", "unix:" + socket_}};
}

// This is the whole environment of the children, with nothing inherited from the test's own, so
// the user's session settings do not reach the server.
std::vector<std::string> PulseServer::server_env() const {
  const std::string home = (dir_ / "home").string();
  const std::string run = (dir_ / "run").string();
  return {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + home + "/.config",
      "XDG_RUNTIME_DIR=" + run,
      "PULSE_RUNTIME_PATH=" + run,
      "PULSE_STATE_PATH=" + (dir_ / "state").string(),
      "PIPEWIRE_RUNTIME_DIR=" + run,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus",
      "PATH=/usr/bin:/bin",
  };
}

bool PulseServer::start() {
  // Entries in daemons_ count as a running server, so a repeated call starts nothing.
  if (!daemons_.empty()) return true;
  const std::string log = (dir_ / "server.log").string();
  if (kind_ == Kind::pulseaudio) {
    // Staying in the foreground keeps the pid from spawn() that of the daemon itself. With -n the
    // default script is not loaded, leaving the socket and the null sink named here.
    daemons_.push_back(spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no",
                              "--high-priority=no", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                              "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                              "--load=module-null-sink sink_name=veldo rate=48000 channels=1 format=s16le"},
                             server_env(), "", log));
  } else {
    // The others connect to PipeWire's socket at once and give up if it is not there yet.
    daemons_.push_back(spawn({"pipewire"}, server_env(), "", log));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Running out of time is not an error here; wait_ready() decides whether the server works.
    while (!std::filesystem::exists(dir_ / "run" / "pipewire-0") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    for (const char* program : {"wireplumber", "pipewire-pulse"}) {
      daemons_.push_back(spawn({program}, server_env(), "", log));
    }
  }
  // The order matters: a failed fork leaves -1, which waitpid() in wait_ready() would read as any
  // child, and PipeWire's sink can be loaded only once the server answers.
  const bool ready = std::all_of(daemons_.begin(), daemons_.end(), [](pid_t p) { return p > 0; }) && wait_ready() &&
                     (kind_ == Kind::pulseaudio || pactl({"load-module", "module-null-sink", "sink_name=veldo",
                                                          "rate=48000", "channels=1", "format=s16le"}));
  if (!ready) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    problem_ = "the sound server did not start: " + text.substr(0, 800);
    // Clearing the list lets a later start() try afresh; end() skips a daemon that wait_ready()
    // has already reaped.
    for (auto d = daemons_.rbegin(); d != daemons_.rend(); ++d) end(&*d, SIGKILL);
    daemons_.clear();
    return false;
  }
  problem_.clear();
  return true;
}

bool PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"pactl", "-s", "unix:" + socket_};
  command.insert(command.end(), args.begin(), args.end());
  return run_and_wait(command, server_env(), (dir_ / "pactl.log").string()) == 0;
}

bool PulseServer::wait_ready() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (pid_t& d : daemons_) {
      int status = 0;
      if (waitpid(d, &status, WNOHANG) == d) {
        // Already reaped, so the pid must be forgotten: the kernel may give it to another process,
        // which end() would then signal.
        d = -1;
        return false;
      }
    }
    // A listing that succeeds shows that the server takes requests, not merely that its socket
    // exists. PipeWire's null sink is not loaded yet at this point.
    if (pactl({"list", "short", "sinks"})) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool PulseServer::record(const std::filesystem::path& file, int latency_ms) {
  stop_recording();
  // Connected once the monitor's silence starts to arrive; a server just restarted may
  // refuse the first tries.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    // True on the first round and after each recorder that gave up; every new spawn empties the
    // file again.
    if (recorder_ < 0) {
      recorder_ = spawn({"parec", "-s", "unix:" + socket_, "-d", "veldo.monitor", "--format=s16le", "--rate=48000",
                         "--channels=1", "--raw", "--latency-msec=" + std::to_string(latency_ms)},
                        server_env(), file.string(), (dir_ / "parec.log").string());
    }
    std::error_code ec;
    // Since spawn() emptied the file, any byte in it comes from this recorder and not from an
    // earlier recording.
    if (std::filesystem::file_size(file, ec) > 0) return true;
    int status = 0;
    // The recorder exited without delivering sound; it is reaped here and replaced after a short
    // pause.
    if (waitpid(recorder_, &status, WNOHANG) == recorder_) {
      recorder_ = -1;
      std::this_thread::sleep_for(100ms);
      continue;
    }
    std::this_thread::sleep_for(10ms);
  }
  stop_recording();
  return false;
}

// SIGINT lets parec shut down by itself, and end() waits for it, so the file has stopped growing
// on return. Without a recorder this does nothing.
void PulseServer::stop_recording() { end(&recorder_, SIGINT); }

void PulseServer::kill_daemon() {
  for (auto d = daemons_.rbegin(); d != daemons_.rend(); ++d) end(&*d, SIGKILL);
  // start() does nothing while the list has entries, so it must be empty for a restart.
  daemons_.clear();
  // What a killed PipeWire leaves would pass for the new one's socket.
  std::error_code ignored;
  for (const char* left : {"pipewire-0", "pipewire-0.lock"}) std::filesystem::remove(dir_ / "run" / left, ignored);
  // The recorder loses its server with it.
  end(&recorder_, SIGINT);
}

}  // namespace veldo::test
