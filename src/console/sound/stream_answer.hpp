#pragma once
// What a PCM stream says back, in the words the scheduler decides by. Both include this and
// neither includes the other: the scheduler never sees a device.

namespace veldo {

enum class StreamAnswer {
  ok,         // the call did what it says
  unknown,    // the stream cannot say yet, is still waking up or is full: go by the clock
  restarted,  // it lost what it held (an underrun, a suspend) and is ready again, empty
  lost,       // it is gone, and has been given up
};

// A running stream's fill, or its answer to a write.
struct StreamFill {
  StreamAnswer answer = StreamAnswer::ok;
  long avail = 0;    // frames it would take now
  long delay = 0;    // frames queued before the next one written is heard, within the buffer;
                     // after a restart, what the fresh stream said (0 when it could not say)
  long written = 0;  // frames a write took
};

}  // namespace veldo
