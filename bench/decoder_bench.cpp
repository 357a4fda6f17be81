// Key decoder throughput over a mix of what terminals send: text, legacy escape
// sequences, kitty protocol keys with releases, and a paste.
#include <benchmark/benchmark.h>

#include <string>

#include "console/terminal/key_decoder.hpp"

using veldo::Cycles;
using veldo::terminal::KeyDecoder;

namespace {

std::string mixed_input() {
  std::string s;
  for (int i = 0; i < 200; ++i) {
    s += "hello world 246\r";
    s += "\x1bOP\x1b[11~\x1b[[A\x1b[A\x1bOB\x1b[1;5C\x1b[3~\x1b[Z\x1bx";
    s += "\x1b[97;;97u\x1b[97;1:3u\x1b[57441;2u\x1b[57441;1:3u\x1b[99;5u\x1b[1;1:1A\x1b[1;1:3A";
    s += "\xc3\xa9";
  }
  s += "\x1b[200~" + std::string(4000, 'p') + "\x1b[201~";
  return s;
}

void BM_DecoderThroughput(benchmark::State& state) {
  const std::string input = mixed_input();
  KeyDecoder d;
  Cycles now{0};
  std::size_t presses = 0;
  for (auto _ : state) {
    d.feed(input, now);
    presses += d.take_presses().size();
    (void)d.take_replies();
    now += Cycles{1000};
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  benchmark::DoNotOptimize(presses);
}
BENCHMARK(BM_DecoderThroughput);

// One key at a time, as a person types: the cost per read.
void BM_DecoderSingleKey(benchmark::State& state) {
  KeyDecoder d;
  Cycles now{0};
  for (auto _ : state) {
    d.feed("\x1b[B", now);
    benchmark::DoNotOptimize(d.take_presses());
    now += Cycles{1000};
  }
}
BENCHMARK(BM_DecoderSingleKey);

}  // namespace
