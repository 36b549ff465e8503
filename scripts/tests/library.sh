#!/usr/bin/env bash
# libkettle as a program of your own uses it: installed with cmake --install
# into a fresh prefix, the example in examples/play-song built against it
# once with its CMake package and once with pkg-config, each run headless
# through SDL's disk driver with a generated song compiled in by
# `kettle-tool export-c`: what it plays must be exactly `kettle-tool render`
# of the song. The installed kettle-tool must find the installed exportable
# players. Usage: library.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "library: FAIL: $*" >&2
  exit 1
}

cmake --build "$build" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
tool=$prefix/bin/kettle-tool
[ -x "$tool" ] || fail "cmake --install put no kettle-tool in $prefix/bin"
[ -x "$prefix/bin/kettle" ] || fail "cmake --install put no player kettle in $prefix/bin"
[ -f "$prefix/include/kettle.h" ] || fail "no kettle.h installed"
if [ -d "$build/plugins/kettle.lv2" ]; then
  for file in kettle.so manifest.ttl kettle.ttl; do
    [ -f "$prefix/lib/lv2/kettle.lv2/$file" ] || fail "the plugin bundle is not installed whole: no $file"
  done
fi
# The installed kettle-tool finds the installed instrument library and
# templates: a preset only the installed folder holds is listed and builds.
[ -f "$prefix/share/kettle/instruments/bass/round.toml" ] || fail "the instrument library is not installed"
mkdir -p "$prefix/share/kettle/instruments/installed"
cp "$prefix/share/kettle/instruments/bass/round.toml" "$prefix/share/kettle/instruments/installed/only.toml"
"$tool" presets 2>"$work/presets.err" | grep -q "^installed/only" ||
  fail "the installed kettle-tool does not read the installed library: $(cat "$work/presets.err")"
"$tool" new "$work/new.toml" >/dev/null 2>&1 && "$tool" check --song "$work/new.toml" >/dev/null 2>&1 ||
  fail "the installed kettle-tool cannot start a song from its templates"
# The installed kettle-tool finds the installed exportable players.
for target in linux-x86_64 windows-i686 windows-x86_64; do
  [ -d "$build/players/$target" ] || continue
  "$tool" export-player --target "$target" -o "$work/exported-$target" 2>"$work/export.err" ||
    fail "the installed kettle-tool cannot export for $target: $(cat "$work/export.err")"
done

# A generated song (every oscillator kind, samples among them), compiled
# into the example's sources as a user would.
mkdir -p "$work/songs"
python3 "$root/scripts/lib/generated-songs.py" "$work/songs" 1 >/dev/null
cp -r "$root/examples/play-song" "$work/example"
"$tool" export-c --song "$work/songs/song0.toml" -o "$work/example/song.c" 2>/dev/null
"$tool" render --song "$work/songs/song0.toml" --format raw -o "$work/reference.raw" 2>/dev/null

# With the CMake package, found through CMAKE_PREFIX_PATH.
cmake -S "$work/example" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
# With pkg-config.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -o "$work/pkg-config-play-song" -I"$work/example" "$work/example/main.c" \
  "$work/example/song.c" $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kettle sdl2)

for program in "$work/cmake-build/play-song" "$work/pkg-config-play-song"; do
  capture=$work/$(basename "$(dirname "$program")")-$(basename "$program").raw
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" SDL_DISKAUDIODELAY=0 timeout 120 "$program" \
    >"$work/out.txt" 2>"$work/err.txt" || fail "$program exited with $?: $(cat "$work/err.txt")"
  python3 - "$capture" "$work/reference.raw" "$program" <<'PY'
import sys
capture, reference = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
def first_sound(data):
    return next((i for i, b in enumerate(data) if b), len(data)) & ~1
# The device may send silence before the program unpauses it, and plays
# silence after the song until it is closed.
start = first_sound(capture) - first_sound(reference)
if start < 0 or any(capture[:start]):
    sys.exit(f"library: FAIL: {sys.argv[3]}: the capture does not begin with the song")
played = capture[start:]
if played[:len(reference)] != reference:
    sys.exit(f"library: FAIL: {sys.argv[3]}: what it played differs from kettle-tool render "
             f"({len(played)} bytes played, {len(reference)} rendered)")
if any(played[len(reference):]):
    sys.exit(f"library: FAIL: {sys.argv[3]}: sound after the song's end")
print(f"library: {sys.argv[3].split('/')[-1]}: {len(reference) / 176400:.1f} s exactly as kettle-tool render")
PY
done
echo "library: all passed"
