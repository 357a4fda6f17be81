#pragma once
// What the built program played, as ALSA's file plugin wrote it: the samples, split into
// cues where exact silence lies between them. The program's stream runs only while there
// is sound to play, so the file holds the runs of sound back to back and says nothing of
// the time between them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace veldo::test {

std::vector<std::int16_t> read_samples(const std::filesystem::path& file);

// A stretch of sound: first and last sample that is not zero.
struct Stretch {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t samples() const { return last - first + 1; }
};

// The sound of `x` in stretches separated by at least `min_gap` samples of exact zero.
std::vector<Stretch> cues_in(const std::vector<std::int16_t>& x, std::size_t min_gap);

}  // namespace veldo::test
