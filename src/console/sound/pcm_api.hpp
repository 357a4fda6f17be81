#pragma once
// The few ALSA calls the stream makes, behind one seam: the real library loaded at run
// time, or a fake in the tests that injects underruns, stalls and vanished devices. Each
// call keeps ALSA's meaning and its negative-errno results.
#include <cstdint>
#include <memory>
#include <string>

namespace veldo {

// ALSA's snd_pcm_t, never looked into.
struct PcmHandle;

// snd_pcm_state_t, in ALSA's order.
enum class PcmState {
  open = 0,
  setup,
  prepared,
  running,
  xrun,
  draining,
  paused,
  suspended,
  disconnected,
};

class PcmApi {
 public:
  virtual ~PcmApi() = default;

  // snd_pcm_open for playback, non-blocking.
  virtual int open(PcmHandle** pcm, const char* name) = 0;
  virtual int close(PcmHandle* pcm) = 0;
  // S16_LE, interleaved, one channel, resampling allowed, a buffer of about `latency_us`
  // (snd_pcm_set_params); then the sizes the device gave (snd_pcm_get_params), and the
  // stream started at `start_threshold` frames (at most the buffer) and woken a period
  // at a time (the software parameters).
  virtual int configure(PcmHandle* pcm, unsigned rate, unsigned latency_us, unsigned long start_threshold,
                        unsigned long* buffer_frames, unsigned long* period_frames) = 0;
  virtual long writei(PcmHandle* pcm, const std::int16_t* frames, unsigned long count) = 0;
  virtual int avail_delay(PcmHandle* pcm, long* avail, long* delay) = 0;
  // snd_pcm_resume after a suspend: -EAGAIN while the device is still waking up.
  virtual int resume(PcmHandle* pcm) = 0;
  virtual int prepare(PcmHandle* pcm) = 0;
  virtual int drop(PcmHandle* pcm) = 0;
  // Frames the device has played turn to silence at once (the software parameters'
  // silence size at the boundary), so that a stream left to run dry plays silence until the
  // underrun stops it, never what its buffer held a lap before. A device that keeps no
  // buffer of its own (the tests' fakes) has nothing to do.
  virtual int keep_played_silent(PcmHandle* /*pcm*/) { return 0; }
  virtual PcmState state(PcmHandle* pcm) = 0;
};

inline constexpr const char* kAlsaLibrary = "libasound.so.2";

struct LoadedAlsa {
  std::shared_ptr<PcmApi> api;  // null when the library or one of its functions is missing
  std::string problem;          // then what is missing, as "libasound.so.2 not found"
};

// Loads the library (libasound.so.2 but in tests) and silences its error messages before
// any other call. Without it the program runs silently.
LoadedAlsa load_alsa(const char* library = kAlsaLibrary);

// The device to open: "default", or for tests and benchmarks the value of
// VELDO_AUDIO_DEVICE (such as "null" or "file:FILE=/tmp/out.raw,FORMAT=raw") when it is a
// plain device name. `override_value` is that variable's value, or null.
std::string audio_device_name(const char* override_value);

}  // namespace veldo
