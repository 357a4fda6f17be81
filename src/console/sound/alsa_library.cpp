// libasound loaded at run time: the program builds without ALSA headers and runs, silently,
// where there is no library. Only the functions below are declared, with ALSA's own types
// reduced to what crosses the call (opaque pointers, unsigned long frame counts).
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "console/sound/pcm_api.hpp"

extern "C" {
using veldo_snd_error_handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt,
                                         ...);
// ALSA prints its errors through this handler; the default one writes to stderr, which
// would land on the program's screen.
static void veldo_quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}

namespace veldo {

namespace {

// snd_pcm_stream_t, snd_pcm_format_t and snd_pcm_access_t values, and the open mode bit.
constexpr int kStreamPlayback = 0;
constexpr int kModeNonblock = 1;
constexpr int kFormatS16Le = 2;
constexpr int kAccessRwInterleaved = 3;

struct SwParams;  // snd_pcm_sw_params_t

extern "C" {
using ErrorSetHandlerFn = int (*)(veldo_snd_error_handler);
using OpenFn = int (*)(PcmHandle**, const char*, int, int);
using CloseFn = int (*)(PcmHandle*);
using SetParamsFn = int (*)(PcmHandle*, int, int, unsigned, unsigned, int, unsigned);
using GetParamsFn = int (*)(PcmHandle*, unsigned long*, unsigned long*);
using SwMallocFn = int (*)(SwParams**);
using SwFreeFn = void (*)(SwParams*);
using SwCurrentFn = int (*)(PcmHandle*, SwParams*);
using SwSetFramesFn = int (*)(PcmHandle*, SwParams*, unsigned long);
using SwApplyFn = int (*)(PcmHandle*, SwParams*);
using SwBoundaryFn = int (*)(const SwParams*, unsigned long*);
using WriteiFn = long (*)(PcmHandle*, const void*, unsigned long);
using AvailDelayFn = int (*)(PcmHandle*, long*, long*);
using PcmFn = int (*)(PcmHandle*);
using StateFn = int (*)(PcmHandle*);
}

class AlsaLibrary final : public PcmApi {
 public:
  // The library stays loaded for the life of the process: ALSA keeps its parsed
  // configuration in globals, and plugins may hold threads that an unload would pull the
  // code from under.
  static LoadedAlsa load(const char* library) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return {nullptr, std::string(library) + " not found"};
    auto api = std::shared_ptr<AlsaLibrary>(new AlsaLibrary);
    ErrorSetHandlerFn set_handler = nullptr;
    const char* missing = nullptr;
    const auto bind = [lib, &missing](const char* name, auto& fn) {
      return bind_symbol(lib, name, fn) || ((missing = name), false);
    };
    const bool found =
        bind("snd_lib_error_set_handler", set_handler) && bind("snd_pcm_open", api->open_) &&
        bind("snd_pcm_close", api->close_) && bind("snd_pcm_set_params", api->set_params_) &&
        bind("snd_pcm_get_params", api->get_params_) && bind("snd_pcm_sw_params_malloc", api->sw_malloc_) &&
        bind("snd_pcm_sw_params_free", api->sw_free_) && bind("snd_pcm_sw_params_current", api->sw_current_) &&
        bind("snd_pcm_sw_params_set_start_threshold", api->sw_start_) &&
        bind("snd_pcm_sw_params_set_avail_min", api->sw_avail_min_) &&
        bind("snd_pcm_sw_params_get_boundary", api->sw_boundary_) &&
        bind("snd_pcm_sw_params_set_silence_threshold", api->sw_silence_threshold_) &&
        bind("snd_pcm_sw_params_set_silence_size", api->sw_silence_size_) &&
        bind("snd_pcm_sw_params", api->sw_apply_) && bind("snd_pcm_writei", api->writei_) &&
        bind("snd_pcm_avail_delay", api->avail_delay_) && bind("snd_pcm_resume", api->resume_) &&
        bind("snd_pcm_prepare", api->prepare_) && bind("snd_pcm_drop", api->drop_) &&
        bind("snd_pcm_state", api->state_);
    if (!found) return {nullptr, std::string(library) + " has no " + missing};
    set_handler(veldo_quiet_alsa_error);
    return {api, ""};
  }

  int open(PcmHandle** pcm, const char* name) override { return open_(pcm, name, kStreamPlayback, kModeNonblock); }
  int close(PcmHandle* pcm) override { return close_(pcm); }
  int configure(PcmHandle* pcm, unsigned rate, unsigned latency_us, unsigned long start_threshold,
                unsigned long* buffer_frames, unsigned long* period_frames) override {
    int err = set_params_(pcm, kFormatS16Le, kAccessRwInterleaved, 1, rate, 1, latency_us);
    if (err >= 0) err = get_params_(pcm, buffer_frames, period_frames);
    if (err < 0) return err;
    SwParams* sw = nullptr;
    err = sw_malloc_(&sw);
    if (err < 0) return err;
    err = sw_current_(pcm, sw);
    if (err >= 0) err = sw_start_(pcm, sw, std::min(start_threshold, *buffer_frames));
    if (err >= 0) err = sw_avail_min_(pcm, sw, *period_frames);
    if (err >= 0) err = sw_apply_(pcm, sw);
    sw_free_(sw);
    return err;
  }
  int keep_played_silent(PcmHandle* pcm) override {
    SwParams* sw = nullptr;
    int err = sw_malloc_(&sw);
    if (err < 0) return err;
    unsigned long boundary = 0;
    err = sw_current_(pcm, sw);
    if (err >= 0) err = sw_boundary_(sw, &boundary);
    if (err >= 0) err = sw_silence_threshold_(pcm, sw, 0);
    if (err >= 0) err = sw_silence_size_(pcm, sw, boundary);
    if (err >= 0) err = sw_apply_(pcm, sw);
    sw_free_(sw);
    return err;
  }
  long writei(PcmHandle* pcm, const std::int16_t* frames, unsigned long count) override {
    return writei_(pcm, frames, count);
  }
  int avail_delay(PcmHandle* pcm, long* avail, long* delay) override { return avail_delay_(pcm, avail, delay); }
  int resume(PcmHandle* pcm) override { return resume_(pcm); }
  int prepare(PcmHandle* pcm) override { return prepare_(pcm); }
  int drop(PcmHandle* pcm) override { return drop_(pcm); }
  PcmState state(PcmHandle* pcm) override {
    const int s = state_(pcm);
    if (s < 0 || s > static_cast<int>(PcmState::disconnected)) return PcmState::disconnected;
    return static_cast<PcmState>(s);
  }

 private:
  AlsaLibrary() = default;

  template <typename Fn>
  static bool bind_symbol(void* lib, const char* name, Fn& fn) {
    void* sym = dlsym(lib, name);
    if (sym == nullptr) return false;
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    static_assert(sizeof(Fn) == sizeof(void*));
    std::memcpy(&fn, &sym, sizeof fn);
    return true;
  }

  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  SetParamsFn set_params_ = nullptr;
  GetParamsFn get_params_ = nullptr;
  SwMallocFn sw_malloc_ = nullptr;
  SwFreeFn sw_free_ = nullptr;
  SwCurrentFn sw_current_ = nullptr;
  SwSetFramesFn sw_start_ = nullptr;
  SwSetFramesFn sw_avail_min_ = nullptr;
  SwApplyFn sw_apply_ = nullptr;
  SwBoundaryFn sw_boundary_ = nullptr;
  SwSetFramesFn sw_silence_threshold_ = nullptr;
  SwSetFramesFn sw_silence_size_ = nullptr;
  WriteiFn writei_ = nullptr;
  AvailDelayFn avail_delay_ = nullptr;
  PcmFn resume_ = nullptr;
  PcmFn prepare_ = nullptr;
  PcmFn drop_ = nullptr;
  StateFn state_ = nullptr;
};

}  // namespace

LoadedAlsa load_alsa(const char* library) { return AlsaLibrary::load(library); }

std::string audio_device_name(const char* override_value) {
  // The override exists so that tests and benchmarks can run the real ALSA path into the
  // null or file plugins. Only plain names pass: ALSA's file plugin runs a command for a
  // file name that starts with '|', and quotes or braces would let a name carry its own
  // configuration. Anything else falls back to the default device.
  constexpr std::size_t kMaxLength = 256;
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_.,:=/-", c) != nullptr);
  };
  if (override_value == nullptr || *override_value == '\0') return "default";
  const std::string name(override_value);
  if (name.size() > kMaxLength || !std::all_of(name.begin(), name.end(), plain)) return "default";
  return name;
}

}  // namespace veldo
