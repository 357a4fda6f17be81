/*
 * Each call loads the library and moves its handle and problem text into the result beside both
 * settings.
 */
#include "console/sound/sound_options.hpp"

#include "console/sound/sound_report.hpp"

namespace veldo {

SoundOptions sound_options(const char* audio_device, const char* sound_report) {
  LoadedAlsa alsa = load_alsa();
  return {std::move(alsa.api), std::move(alsa.problem), audio_device_name(audio_device),
          sound_report_path(sound_report)};
}

}  // namespace veldo
