/*
 * Queues tones back to back in time order, none overlapping, and answers from that queue what
 * sounds.
 */
#include "console/tone_generator.hpp"

#include <algorithm>

namespace veldo {

void ToneGenerator::advance(Cycles now) {
  while (!tones_.empty() && tones_.front().end <= now) tones_.pop_front();
}

std::size_t ToneGenerator::waiting(Cycles now) const {
  return static_cast<std::size_t>(
      std::count_if(tones_.begin(), tones_.end(), [now](const ToneSpan& t) { return t.start > now; }));
}

// Looks only at the front, so advance(now) must first drop the tones that ended.
bool ToneGenerator::sounding(Cycles now) const {
  return !tones_.empty() && tones_.front().start <= now && now < tones_.front().end;
}

Cycles ToneGenerator::next_start_after(Cycles now) const {
  for (const ToneSpan& t : tones_)
    if (t.start > now) return t.start;
  // `now` itself means that nothing starts later.
  return now;
}

Cycles ToneGenerator::all_done() const { return tones_.empty() ? Cycles{} : tones_.back().end; }

ToneSpan ToneGenerator::append(Cycles now, int frequency, Cycles length) {
  // With the last end at 500, a tone of 100 appended at 300 runs from 500 to 600.
  const Cycles start = tones_.empty() ? now : std::max(now, tones_.back().end);
  const ToneSpan tone{start, start + length, frequency};
  if (tone.end > tone.start) tones_.push_back(tone);
  return tone;
}

}  // namespace veldo
