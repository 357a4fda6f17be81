#pragma once
// A private sound server for a test: PulseAudio, or PipeWire with its session manager and
// its PulseAudio server (and a session bus of its own, which the session manager needs);
// its own runtime directory and socket, one null sink at 48 kHz mono, no realtime
// scheduling, and a home directory whose .asoundrc sends ALSA's "default" to it through
// ALSA's pulse plugin (over any system-wide default, such as one that goes to PipeWire).
// What the sink plays is recorded from its monitor with parec, sample for sample, on the
// server's own clock: positions in the recording are times.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace veldo::test {

class PulseServer {
 public:
  enum class Kind { pulseaudio, pipewire };
  // The programs each kind runs.
  static std::vector<std::string> programs(Kind kind);

  // Starts the server under `dir`, which must exist and outlive the server.
  PulseServer(std::filesystem::path dir, Kind kind);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Empty when the daemon runs; otherwise why not.
  const std::string& problem() const { return problem_; }

  // The variables a client needs: HOME with the .asoundrc and a client.conf that never
  // starts a daemon of its own.
  std::vector<std::pair<std::string, std::string>> client_env() const;
  const std::string& socket() const { return socket_; }

  // Records the sink's monitor into `file` (raw S16_LE, mono, 48 kHz) until stopped, the
  // daemon dies or the server is destroyed. False when the recorder did not connect. The
  // recorder asks for `latency_ms`: PipeWire runs its graph at the shortest cycle its
  // streams ask for, so a long one leaves the cycle to the program's stream.
  bool record(const std::filesystem::path& file, int latency_ms = 20);
  void stop_recording();

  // The server dies at once, as a crash would kill it; `start` brings it back on the same
  // socket.
  void kill_daemon();
  bool start();

 private:
  bool wait_ready();
  bool pactl(const std::vector<std::string>& args) const;
  std::vector<std::string> server_env() const;

  Kind kind_;
  std::filesystem::path dir_;
  std::string socket_;
  std::string problem_;
  std::vector<pid_t> daemons_;  // in the order started
  pid_t bus_ = -1;
  pid_t recorder_ = -1;
};

}  // namespace veldo::test
