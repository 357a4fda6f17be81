// Writes the short workout's cue table as JSON, for the browser test: the same table the
// terminal's end-to-end test measures against, not a copy of its numbers.
#include <iostream>

#include "support/short_workout_cues.hpp"

int main() {
  using veldo::test::ExpectedCue;
  using veldo::test::Tone;
  std::cout << "[\n";
  const auto cues = veldo::test::short_workout_cues();
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const ExpectedCue& cue = cues[i];
    std::cout << "  {\"name\": \"" << cue.name << "\", \"after_min\": " << cue.after_min
              << ", \"after_max\": " << cue.after_max << ", \"tones\": [";
    for (std::size_t t = 0; t < cue.tones.size(); ++t)
      std::cout << (t ? ", " : "") << "[" << cue.tones[t].hz << ", " << cue.tones[t].steps << "]";
    std::cout << "]}" << (i + 1 < cues.size() ? "," : "") << "\n";
  }
  std::cout << "]\n";
}
