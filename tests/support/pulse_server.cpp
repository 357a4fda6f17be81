#include "support/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace veldo::test {

namespace {

using namespace std::chrono_literals;

// Runs `args` with `env` and stdout to `out` (or /dev/null); stderr to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
            const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int out_fd = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(log_fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (const int fd : {out_fd, log_fd, in_fd}) {
    if (fd >= 0) ::close(fd);
  }
  return pid;
}

// Ends `pid` with `sig` and reaps it.
void end(pid_t* pid, int sig) {
  if (*pid <= 0) return;
  ::kill(*pid, sig);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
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

int run_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  const pid_t pid = spawn(args, env, "", log);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PulseServer::PulseServer(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_ / "run");
  std::filesystem::create_directories(dir_ / "home" / ".config" / "pulse");
  socket_ = (dir_ / "run" / "native").string();
  std::ofstream(dir_ / "home" / ".config" / "pulse" / "client.conf") << "autospawn = no\n";
  std::ofstream(dir_ / "home" / ".asoundrc") << "pcm.!default { type pulse server \"unix:" << socket_ << "\" }\n"
                                             << "ctl.!default { type pulse server \"unix:" << socket_ << "\" }\n";
  start();
}

PulseServer::~PulseServer() {
  stop_recording();
  end(&daemon_, SIGTERM);
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_env() const {
  return {{"HOME", (dir_ / "home").string()},
          {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
          {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
          {"PULSE_SERVER", "unix:" + socket_}};
}

bool PulseServer::start() {
  if (daemon_ > 0) return true;
  const std::string home = (dir_ / "home").string();
  const std::vector<std::string> env = {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + home + "/.config",
      "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
      "PULSE_RUNTIME_PATH=" + (dir_ / "run").string(),
      "PULSE_STATE_PATH=" + (dir_ / "state").string(),
      "PATH=/usr/bin:/bin",
  };
  daemon_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                   "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                   "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                   "--load=module-null-sink sink_name=veldo rate=48000 channels=1 format=s16le"},
                  env, "", (dir_ / "pulseaudio.log").string());
  if (daemon_ < 0 || !wait_ready()) {
    std::ifstream in(dir_ / "pulseaudio.log");
    std::string log((std::istreambuf_iterator<char>(in)), {});
    problem_ = "pulseaudio did not start: " + log.substr(0, 600);
    end(&daemon_, SIGKILL);
    return false;
  }
  problem_.clear();
  return true;
}

bool PulseServer::wait_ready() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "home" / ".config").string(),
                                        "PATH=/usr/bin:/bin"};
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      return false;
    }
    if (run_and_wait({"pactl", "-s", "unix:" + socket_, "list", "short", "sinks"}, env,
                     (dir_ / "pactl.log").string()) == 0) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool PulseServer::record(const std::filesystem::path& file) {
  stop_recording();
  const std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "home" / ".config").string(),
                                        "PATH=/usr/bin:/bin"};
  recorder_ = spawn({"parec", "-s", "unix:" + socket_, "-d", "veldo.monitor", "--format=s16le", "--rate=48000",
                     "--channels=1", "--raw", "--latency-msec=20"},
                    env, file.string(), (dir_ / "parec.log").string());
  // Connected once the monitor's silence starts to arrive.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) > 0) return true;
    int status = 0;
    if (waitpid(recorder_, &status, WNOHANG) == recorder_) {
      recorder_ = -1;
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void PulseServer::stop_recording() { end(&recorder_, SIGINT); }

void PulseServer::kill_daemon() {
  end(&daemon_, SIGKILL);
  // The recorder loses its server with it.
  end(&recorder_, SIGINT);
}

}  // namespace veldo::test
