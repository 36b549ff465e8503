#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them for a while from a seed corpus of
# small valid images, then fuzzes the values inside the records of a sound
# song. Usage: fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${2:-${KETTLE_FUZZ_SECONDS:-30}}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKETTLE_FUZZ=ON -DKETTLE_SANITIZE=ON -DKETTLE_BENCH=OFF -DKETTLE_PLAYER=OFF >/dev/null
cmake --build "$build" --target song_image_fuzzer record_values_fuzzer fuzz_seeds -j "$(nproc)"

corpus="$build/corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/fuzz_seeds" "$corpus"
"$build/tests/fuzz/song_image_fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus" 2>&1 | tail -n 6
echo "song image fuzzing ran $seconds s without findings"

# Arbitrary record values behind a sound structure; starts from nothing.
records="$build/record-corpus"
mkdir -p "$records"
"$build/tests/fuzz/record_values_fuzzer" -max_total_time="$seconds" -max_len=6088 -print_final_stats=1 "$records" 2>&1 | tail -n 6
echo "record value fuzzing ran $seconds s without findings"
