/*
 * Loads raw 16-bit samples from a file and splits them into stretches of sound, given as sample
 * indices.
 */
#include "sound_capture.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace veldo::test {

std::vector<std::int16_t> read_samples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  return x;
}

std::vector<Stretch> cues_in(const std::vector<std::int16_t>& x, std::size_t min_gap) {
  std::vector<Stretch> cues;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0) continue;
    // With min_gap 48, sounds at samples 10 and 58 share a stretch; one at 59, after 48 zeros,
    // starts another.
    if (cues.empty() || i - cues.back().last > min_gap) {
      cues.push_back({i, i});
    } else {
      cues.back().last = i;
    }
  }
  return cues;
}

}  // namespace veldo::test
