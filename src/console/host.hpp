#pragma once
// Everything that touches the outside world: the clock, waiting, key input, showing the
// screen and sounding tones. The terminal host and the simulated host implement it.
#include <vector>

#include "console/cycles.hpp"
#include "console/keys.hpp"
#include "console/screen.hpp"

namespace veldo {

// One tone of the timeline, as the sound sink renders it: [start, end) at `frequency` Hz.
struct ToneSpan {
  Cycles start;
  Cycles end;
  int frequency = 0;
  bool operator==(const ToneSpan&) const = default;
};

class Host {
 public:
  virtual ~Host() = default;

  // Model time since the program started.
  virtual Cycles now() = 0;
  // Makes the screen visible as it is now. Called before every wait or block.
  virtual void present(const Screen& screen) = 0;
  // Blocks until `deadline` (Cycles::max() for none) or until key presses arrive,
  // whichever comes first, and returns the presses that arrived, oldest first.
  virtual std::vector<TimedPress> wait_until(Cycles deadline) = 0;
  // Returns the presses that have arrived, without blocking.
  virtual std::vector<TimedPress> take_presses() = 0;
  // A tone has been put on the timeline. Tones arrive in timeline order.
  virtual void queue_tone(const ToneSpan& tone) = 0;
};

// Receives the tone timeline; the sound output implements it.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void queue_tone(const ToneSpan& tone) = 0;
};

}  // namespace veldo
