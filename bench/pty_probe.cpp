// Runs a terminal program in a pseudo-terminal behind a real terminal emulator (libvterm),
// types scripted keys at chosen times and logs when a watched region of the screen changes,
// with the bytes the program wrote and its CPU time. It measures any full-screen program,
// ours and a peer alike, from the outside.
//
//   pty_probe [--rows R] [--cols C] [--seconds S] [--watch TOP,LEFT,BOTTOM,RIGHT]
//             [--key SECONDS:BYTES]... [--repeat SECONDS:COUNT:BYTES]...
//             [--sample-every SECONDS] [--dump FILE] -- command [args]
//
// BYTES understands \e, \r, \n, \t, \\ and \xHH. --dump copies every byte the program
// wrote to FILE, as it came, to look into what a frame is made of. Output, one record a line:
//   start <realtime ns> / start_mono <monotonic ns> / pid <pid>
//   change <ns since exec> <realtime ns>      a change of the watched region
//   first_frame <ns since exec>               the first output that left a non-blank screen
//   first_sync <ns since exec>                the end of the first synchronized-output bracket
//   sample <ns since exec> <bytes so far> <utime ticks> <stime ticks> <run ns>
//   thread <ns since exec> <tid> <name> <utime ticks> <stime ticks> <run ns> <wake-ups>
//   bytes <n> / cpu <user+system seconds> / rss_kb <peak resident set> / exit <status>
// Samples give the CPU of a stretch of the run, not of the start-up: utime and stime from
// /proc/PID/stat (clock ticks of 1/CLK_TCK s) and the scheduler's run time from schedstat,
// which is exact to the nanosecond (summed over the threads alive at the sample). Each
// sample lists every thread, by its name.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <vector>
#include "key_escapes.hpp"

namespace {

std::int64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Key {
  std::int64_t at_ns;
  std::string bytes;
};

void on_output(const char* s, size_t len, void* user) {
  // Replies of the emulator (device attributes and the like) go back to the program.
  const int fd = *static_cast<int*>(user);
  while (len > 0) {
    const ssize_t n = write(fd, s, len);
    if (n <= 0) return;
    s += n;
    len -= static_cast<size_t>(n);
  }
}

std::string region_text(VTermScreen* screen, int top, int left, int bottom, int right) {
  std::string text;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r - 1, c - 1}, &cell);
      const std::uint32_t ch = cell.chars[0];
      text.append(reinterpret_cast<const char*>(&ch), sizeof ch);
      // Colours count too: a digit can change colour without changing its shape.
      text.append(reinterpret_cast<const char*>(&cell.fg), sizeof cell.fg);
      text.append(reinterpret_cast<const char*>(&cell.bg), sizeof cell.bg);
    }
  return text;
}

bool screen_blank(VTermScreen* screen, int rows, int cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      if (cell.chars[0] != 0 && cell.chars[0] != ' ') return false;
      if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return false;
    }
  return true;
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct CpuTimes {
  unsigned long long utime = 0, stime = 0, run_ns = 0;
};

// Fields 14 and 15 of a stat file, and the first field of the schedstat beside it.
CpuTimes cpu_times(const std::string& dir) {
  CpuTimes t;
  std::ifstream in(dir + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const auto close = all.rfind(')');
  if (close == std::string::npos) return t;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) t.utime = std::stoull(field);
    if (i == 15) t.stime = std::stoull(field);
  }
  std::ifstream sched(dir + "/schedstat");
  sched >> t.run_ns;
  return t;
}

// Voluntary context switches: how often the thread went to sleep, so how often it woke.
long long wake_ups(const std::string& dir) {
  std::ifstream in(dir + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
  return -1;
}

void print_sample(pid_t pid, std::int64_t since_exec, long long bytes) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const CpuTimes all = cpu_times(proc);
  // The process's own schedstat is its first thread's: the run time is summed over threads.
  unsigned long long run_ns = 0;
  std::string threads;
  if (DIR* tasks = opendir((proc + "/task").c_str())) {
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const std::string dir = proc + "/task/" + e->d_name;
      std::ifstream comm_in(dir + "/comm");
      std::string name;
      std::getline(comm_in, name);
      for (char& c : name)
        if (c == ' ') c = '_';
      const CpuTimes t = cpu_times(dir);
      run_ns += t.run_ns;
      threads += "thread " + std::to_string(since_exec) + " " + e->d_name + " " + name + " " + std::to_string(t.utime) +
                 " " + std::to_string(t.stime) + " " + std::to_string(t.run_ns) + " " + std::to_string(wake_ups(dir)) +
                 "\n";
    }
    closedir(tasks);
  }
  std::printf("sample %lld %lld %llu %llu %llu\n%s", static_cast<long long>(since_exec), bytes, all.utime, all.stime,
              run_ns, threads.c_str());
}

long peak_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, cols = 80;
  double seconds = 10;
  double sample_every = 0;
  int top = 1, left = 1, bottom = 25, right = 80;
  std::vector<Key> keys;
  std::FILE* dump = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pty_probe: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--rows") {
      rows = std::stoi(next());
    } else if (a == "--cols") {
      cols = std::stoi(next());
    } else if (a == "--seconds") {
      seconds = std::stod(next());
    } else if (a == "--dump") {
      const std::string path = next();
      dump = std::fopen(path.c_str(), "wbe");  // not inherited by the program
      if (dump == nullptr) {
        std::perror(path.c_str());
        return 2;
      }
    } else if (a == "--sample-every") {
      sample_every = std::stod(next());
    } else if (a == "--watch") {
      if (std::sscanf(next().c_str(), "%d,%d,%d,%d", &top, &left, &bottom, &right) != 4) return 2;
    } else if (a == "--key") {
      const std::string v = next();
      const auto colon = v.find(':');
      keys.push_back({static_cast<std::int64_t>(std::stod(v.substr(0, colon)) * 1e9), unescape(v.substr(colon + 1))});
    } else if (a == "--repeat") {
      const std::string v = next();
      const auto c1 = v.find(':'), c2 = v.find(':', c1 + 1);
      const double at = std::stod(v.substr(0, c1));
      const int count = std::stoi(v.substr(c1 + 1, c2 - c1 - 1));
      const std::string bytes = unescape(v.substr(c2 + 1));
      // One key every 2 ms, so that no read merges them beyond what a fast typist does.
      for (int k = 0; k < count; ++k) keys.push_back({static_cast<std::int64_t>((at + 0.002 * k) * 1e9), bytes});
    } else {
      std::fprintf(stderr, "pty_probe: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: pty_probe [options] -- command [args]\n");
    return 2;
  }

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  const std::int64_t start_mono = clock_ns(CLOCK_MONOTONIC);
  std::printf("start %lld\nstart_mono %lld\n", static_cast<long long>(clock_ns(CLOCK_REALTIME)),
              static_cast<long long>(start_mono));
  std::fflush(stdout);  // the child must not inherit buffered output
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execvp(argv[i], argv + i);
    std::perror("exec");
    _exit(127);
  }

  std::printf("pid %d\n", static_cast<int>(pid));

  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, on_output, &master);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);

  std::string last = region_text(screen, top, left, bottom, right);
  long long bytes = 0;
  bool framed = false;
  bool synced = false;
  // The end of a synchronized-output bracket may be cut between two reads.
  const std::string sync_end = "\x1b[?2026l";
  std::string tail;
  const std::int64_t sample_ns = static_cast<std::int64_t>(sample_every * 1e9);
  std::int64_t next_sample = sample_ns > 0 ? start_mono + sample_ns : std::numeric_limits<std::int64_t>::max();
  std::size_t next_key = 0;
  const std::int64_t end = start_mono + static_cast<std::int64_t>(seconds * 1e9);
  double cpu = 0;
  long rss = 0;
  int status = -1;
  char buf[65536];
  for (;;) {
    const std::int64_t now = clock_ns(CLOCK_MONOTONIC);
    if (now >= end) break;
    while (next_key < keys.size() && start_mono + keys[next_key].at_ns <= now) {
      on_output(keys[next_key].bytes.data(), keys[next_key].bytes.size(), &master);
      ++next_key;
    }
    if (now >= next_sample) {
      print_sample(pid, now - start_mono, bytes);
      next_sample += sample_ns;
    }
    std::int64_t wake = std::min(end, next_sample);
    if (next_key < keys.size()) wake = std::min(wake, start_mono + keys[next_key].at_ns);
    pollfd p{master, POLLIN, 0};
    const int timeout_ms = static_cast<int>((wake - now + 999'999) / 1'000'000);
    if (poll(&p, 1, timeout_ms) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    const std::int64_t t = clock_ns(CLOCK_MONOTONIC);
    const std::int64_t wall = clock_ns(CLOCK_REALTIME);
    if (n <= 0) break;  // the program has gone
    bytes += n;
    if (dump != nullptr) std::fwrite(buf, 1, static_cast<size_t>(n), dump);
    vterm_input_write(vt, buf, static_cast<size_t>(n));
    if (!synced) {
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(sync_end) != std::string::npos) {
        synced = true;
        std::printf("first_sync %lld\n", static_cast<long long>(t - start_mono));
      } else if (tail.size() > sync_end.size()) {
        tail.erase(0, tail.size() - sync_end.size());
      }
    }
    if (!framed && !screen_blank(screen, rows, cols)) {
      framed = true;
      std::printf("first_frame %lld\n", static_cast<long long>(t - start_mono));
    }
    std::string now_text = region_text(screen, top, left, bottom, right);
    if (now_text != last) {
      last = std::move(now_text);
      std::printf("change %lld %lld\n", static_cast<long long>(t - start_mono), static_cast<long long>(wall));
    }
  }
  if (sample_ns > 0) print_sample(pid, clock_ns(CLOCK_MONOTONIC) - start_mono, bytes);
  cpu = cpu_seconds(pid);
  rss = peak_rss_kb(pid);
  kill(pid, SIGTERM);
  for (int tries = 0; tries < 200; ++tries) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    usleep(5000);
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::printf("bytes %lld\ncpu %.3f\nrss_kb %ld\nexit %d\n", bytes, cpu, rss, status);
  vterm_free(vt);
  if (dump != nullptr) std::fclose(dump);
  return 0;
}
