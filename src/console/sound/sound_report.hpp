#pragma once
// A way for the benchmarks to see inside the sound thread: when VELDO_SOUND_REPORT names a
// file, the program writes a short summary there as it ends (each tone's latency from its
// model start to its first sample leaving for the device, the writes, the faults). These
// moments exist only inside the thread, so no outside probe can measure them. The summary
// holds counts and times only.
#include <string>
#include <string_view>

#include "console/model_clock.hpp"
#include "console/sound/pcm_writer.hpp"

namespace veldo {

// The path to write to: the value of VELDO_SOUND_REPORT when it is a plain file path
// (letters, digits and "._/-", no ".." part, not ending in "/"), or "" to write nothing.
std::string sound_report_path(const char* value);

// The summary of a writer whose thread has stopped, one "key value" line each.
std::string format_sound_report(const PcmWriter& writer, const ModelClock& clock);

// Writes `text` to `path`, created with mode 0600 or truncated. A symbolic link there is
// refused rather than followed, so a report cannot be steered onto another file.
bool write_sound_report(const std::string& path, std::string_view text);

}  // namespace veldo
