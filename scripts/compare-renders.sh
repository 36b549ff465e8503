#!/usr/bin/env bash
# Renders a set of generated songs with two builds of kettle-tool and compares
# the renders byte for byte: a refactoring or a speed-up must not change a
# single bit. The songs are dense and random, and between them use every
# oscillator, filter, LFO waveform, modulation source and destination and
# effect kind, with bends and controller ramps.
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

python3 "$(dirname "$0")/lib/generated-songs.py" "$work" "$count"

status=0
for source in "$work"/song*.toml; do
  name=$(basename "$source" .toml)
  "$new" build "$source" -o "$work/$name.song" --samples-out "$work/$name.samples" 2>/dev/null
  for side in old new; do
    tool=$old; [ "$side" = new ] && tool=$new
    "$tool" render --song "$work/$name.song" --samples "$work/$name.samples" --blocks 4000 --format f32 \
      -o "$work/$name.$side.f32" 2>/dev/null
  done
  if cmp -s "$work/$name.old.f32" "$work/$name.new.f32"; then
    echo "$name: same $(sha256sum <"$work/$name.new.f32" | cut -c1-16)"
  else
    echo "$name: DIFFERENT" >&2
    status=1
  fi
done
exit $status
