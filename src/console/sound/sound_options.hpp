#pragma once
// What the sound output is given: the library, the device and where to write the report.
// The environment is read by main alone and passed in here as plain values.
#include <memory>
#include <string>

#include "console/sound/pcm_api.hpp"

namespace veldo {

struct SoundOptions {
  std::shared_ptr<PcmApi> api;  // null: no library, the program runs silently
  std::string missing;          // then what is missing, for the line printed after exit
  std::string device = "default";
  std::string report_path;  // "" writes no report
};

// The program's options: the library loaded, the device from the value of
// VELDO_AUDIO_DEVICE and the report path from that of VELDO_SOUND_REPORT (each null when
// the variable is unset).
SoundOptions sound_options(const char* audio_device, const char* sound_report);

}  // namespace veldo
