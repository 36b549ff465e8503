#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while: the song-file
# validator and the engine behind it from small valid images, the record
# values of a sound song, the song compiler with its round trip through the
# decompiler, and the MIDI file reader with the writer and the import behind
# it. Every target also starts from the inputs kept in
# tests/fuzz/regressions/TARGET, which the unit tests replay as well; a
# finding is written to BUILD/artifacts and belongs there once fixed.
# Usage: fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${2:-${KETTLE_FUZZ_SECONDS:-30}}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKETTLE_FUZZ=ON -DKETTLE_SANITIZE=ON -DKETTLE_BENCH=OFF -DKETTLE_PLAYER=OFF >/dev/null
cmake --build "$build" --target song_image_fuzzer record_values_fuzzer song_source_fuzzer midi_file_fuzzer lzma_decoder_fuzzer fuzz_seeds -j "$(nproc)"

kept=tests/fuzz/regressions
mkdir -p "$build/artifacts" "$build/corpus" "$build/record-corpus" "$build/source-corpus" "$build/midi-corpus" \
  "$build/lzma-corpus"
"$build/tests/fuzz/fuzz_seeds" "$build/corpus" "$build/source-corpus"

# fuzz TARGET CORPUS MAX_LEN [OPTIONS...]: new inputs go to CORPUS, the kept
# ones are read too.
fuzz() {
  local target=$1 corpus=$2 maxLen=$3
  shift 3
  mkdir -p "$kept/$target"
  "$build/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$maxLen" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$@" "$corpus" "$kept/$target" 2>&1 | tail -n 6
  echo "$target fuzzing ran $seconds s without findings"
}

fuzz song_image "$build/corpus" 65536
# Arbitrary record values behind a sound structure.
fuzz record_values "$build/record-corpus" 6088
# Song source; an input that takes a minute is a finding too (a kept input
# that takes 0.3 s in a release build takes 12 s here on a busy machine).
fuzz song_source "$build/source-corpus" 16384 -timeout=60 -dict=tests/fuzz/song_source.dict
# The MIDI file reader, and the writer and the import on what it accepts,
# from small files.
fuzz midi_file "$build/midi-corpus" 16384
# The decoder of exported programs' songs, on streams of any shape.
fuzz lzma_decoder "$build/lzma-corpus" 65536
