#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>

#include "console/cycles.hpp"

namespace veldo {

// The real clock: model cycle 0 is `epoch`. The terminal host and the sound thread share
// one, so that a tone's model start maps to the same wall-clock moment on both.
struct ModelClock {
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  Cycles now() const {
    // The clock steady_clock reads, without its library call: the console reads it at
    // every step of the program.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::chrono::nanoseconds since_boot{std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec};
    return from_nanoseconds(since_boot -
                            std::chrono::duration_cast<std::chrono::nanoseconds>(epoch.time_since_epoch()));
  }
  std::chrono::steady_clock::time_point at(Cycles c) const {
    return epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(to_nanoseconds(c));
  }
};

}  // namespace veldo
