#!/usr/bin/env bash
# Renders a set of generated songs with two builds of kettle-tool and compares
# the renders byte for byte, as floats and as 16-bit PCM: a refactoring or a
# speed-up must not change a single bit. The songs are random, and between
# them use every oscillator, filter, LFO waveform, modulation source and
# destination and effect kind, with bends and controller ramps. SONGS songs
# play melodies; half as many again (at least two) play chords of up to
# sixteen notes on every channel, with empty filter slots among the filters,
# so that every voice of every instrument sounds at once.
#   compare-renders.sh OLD_KETTLE_TOOL NEW_KETTLE_TOOL [SONGS]
# The images are built by NEW (sources are its input format); both builds
# must read images of the same format.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_KETTLE_TOOL NEW_KETTLE_TOOL [SONGS]" >&2
  exit 2
fi
old=$1 new=$2 count=${3:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/lib/generated-songs.py" "$work" "$count" "$(( count / 2 > 2 ? count / 2 : 2 ))"

status=0
for source in "$work"/song*.toml; do
  name=$(basename "$source" .toml)
  "$new" build "$source" -o "$work/$name.song" --samples-out "$work/$name.samples" 2>/dev/null
  for side in old new; do
    tool=$old; [ "$side" = new ] && tool=$new
    for format in f32 raw; do
      "$tool" render --song "$work/$name.song" --samples "$work/$name.samples" --blocks 4000 --format $format \
        -o "$work/$name.$side.$format" 2>/dev/null
    done
  done
  for format in f32 raw; do
    if cmp -s "$work/$name.old.$format" "$work/$name.new.$format"; then
      echo "$name $format: same $(sha256sum <"$work/$name.new.$format" | cut -c1-16)"
    else
      echo "$name $format: DIFFERENT" >&2
      status=1
    fi
  done
done
exit $status
