#pragma once
// Everything that touches the outside world: the clock, waiting, key input, showing the
// screen and sounding tones. The terminal host, the browser host and the simulated host
// implement it; tests/console/host_contract.cpp holds the checks that every one passes.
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

// The contract. The console is a host's one caller, on the program's one thread.
// - `now()` never goes back. Cycle 0 is the program's start.
// - `take_presses` is called before every console operation, tens of thousands of times a
//   second while a screen draws: it must never block and must be cheap (no system call on
//   most calls; the terminal host looks for input at most once a millisecond).
// - `wait_until` never ends early: unless presses came, it returns only once `now()` has
//   reached the deadline, since the console would otherwise wait again at once, and again.
//   A host that counts whole milliseconds rounds up, never down. Nor does it spin inside:
//   it blocks until input, the deadline or its own business (a lone Esc, a signal). It may
//   return late (a loaded machine, a page in the background); the console counts the
//   ticks that passed meanwhile.
// - Presses come oldest first, each once, through whichever call comes first; each is
//   stamped with the model time it came, no earlier than the press before it and no later
//   than `now()` when it is handed over.
// - Blinking is the console's: it presents at every blink flip while a blinking cell
//   shows, with the phase to paint. A host paints what it is given and never flips a cell
//   on its own; it draws unasked only to bring back what it showed (a resized terminal,
//   one given back at Ctrl+Z and taken again).
// - `queue_tone` hands each tone over as soon as it is queued, often long before it starts,
//   in timeline order. A host plays it at its model time plus a fixed latency, or not at
//   all (no sound device) with every timing kept.
// - A host that cannot go on throws `HostFatal` (host_fatal.hpp) out of any call, once it
//   has given back what it took; the console lets it pass to main.
class Host {
 public:
  virtual ~Host() = default;

  // Model time since the program started.
  virtual Cycles now() = 0;
  // Makes the screen visible as it is now, its blinking cells in their `blink_on` phase
  // (shown or blank; on where nothing blinks). Called before every wait or block, and at
  // every blink flip while a blinking cell shows: the console keeps the blink's time, a
  // host only paints.
  virtual void present(const Screen& screen, bool blink_on) = 0;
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
