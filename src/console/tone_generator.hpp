#pragma once
// The tone generator's timeline: one tone sounding, at most 38 waiting, played back to back
// on their own clock. Pure: the caller passes "now" and does any waiting itself.
#include <cstddef>
#include <deque>

#include "console/host.hpp"

namespace veldo {

enum class ToneMode { Foreground, Background };

class ToneGenerator {
 public:
  static constexpr std::size_t kMaxWaiting = 38;

  // Forgets the tones that have ended by `now`.
  void advance(Cycles now);
  // Number of tones queued that have not started by `now`.
  std::size_t waiting(Cycles now) const;
  bool sounding(Cycles now) const;
  // When a place in the queue frees up: the start of the oldest waiting tone.
  Cycles next_start_after(Cycles now) const;
  // When every queued and sounding tone has finished.
  Cycles all_done() const;
  // Puts a tone of `length` at the end of the timeline (at `now` if it is silent).
  ToneSpan append(Cycles now, int frequency, Cycles length);

 private:
  std::deque<ToneSpan> tones_;  // not yet ended, in timeline order
};

}  // namespace veldo
