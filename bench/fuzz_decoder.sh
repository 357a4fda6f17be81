#!/usr/bin/env bash
# Builds the key decoder's fuzz target with clang and runs it for SECONDS (default 60).
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELDO_FUZZ=ON -DVELDO_TESTS=ON -DVELDO_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target key_decoder_fuzz -j "$(nproc 2>/dev/null || echo 2)"
corpus="$build/decoder_corpus"
mkdir -p "$corpus"
# A few real sequences to start from: xterm F1, a kitty key, a paste, a reply.
printf '\x00\x03\x1bOP' >"$corpus/f1"
printf '\x10\x0c\x1b[97;1:3;97u' >"$corpus/kitty"
printf '\x00\x10\x1b[200~abc\x1b[201~' >"$corpus/paste"
printf '\x00\x0a\x1b[?62;22c' >"$corpus/reply"
"$build/tests/terminal/key_decoder_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus"
