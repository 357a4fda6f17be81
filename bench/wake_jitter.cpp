// The machine's own wake-up lateness: a thread that sleeps to absolute deadlines on the
// monotonic clock and notes how late each wake-up comes. Run beside the programs under
// test, it tells how much of their lateness the machine adds by itself.
//
//   wake_jitter [--seconds S] [--period-ms P]
//
// Output: wakes <n> / mean_us, p99_us, p999_us, max_us / over_2ms <n>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  double period_ms = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") {
      seconds = std::stod(argv[i + 1]);
    } else if (a == "--period-ms") {
      period_ms = std::stod(argv[i + 1]);
    } else {
      std::fprintf(stderr, "wake_jitter: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const auto period = static_cast<std::int64_t>(period_ms * 1e6);
  const std::int64_t start = now_ns();
  const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);
  std::vector<std::int64_t> late;
  for (std::int64_t due = start + period; due < end; due += period) {
    const timespec ts{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    late.push_back(now_ns() - due);
  }
  if (late.empty()) return 1;
  std::sort(late.begin(), late.end());
  double sum = 0;
  for (const std::int64_t l : late) sum += static_cast<double>(l);
  const auto at = [&](double q) {
    return late[std::min(late.size() - 1, static_cast<std::size_t>(q * static_cast<double>(late.size())))];
  };
  const auto over = std::count_if(late.begin(), late.end(), [](std::int64_t l) { return l > 2'000'000; });
  std::printf("wakes %zu\nmean_us %.1f\np99_us %.1f\np999_us %.1f\nmax_us %.1f\nover_2ms %lld\n", late.size(),
              sum / static_cast<double>(late.size()) / 1e3, static_cast<double>(at(0.99)) / 1e3,
              static_cast<double>(at(0.999)) / 1e3, static_cast<double>(late.back()) / 1e3,
              static_cast<long long>(over));
  return 0;
}
