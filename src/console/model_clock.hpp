#pragma once
#include <chrono>

#include "console/cycles.hpp"

namespace veldo {

// The real clock: model cycle 0 is `epoch`. The terminal host and the sound thread share
// one, so that a tone's model start maps to the same wall-clock moment on both.
struct ModelClock {
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  Cycles now() const {
    return from_nanoseconds(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch));
  }
  std::chrono::steady_clock::time_point at(Cycles c) const {
    return epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(to_nanoseconds(c));
  }
};

}  // namespace veldo
