#!/usr/bin/env bash
# The exportable player's engine, built for size, against the full build:
# generated songs that use every unit (and the built-in song, whole) must
# render the same bytes through kettle-size-render (the size build's engine)
# as through kettle-tool render. Prints both builds' speed on the built-in
# song, measured in the same run, and the size of the built-in song exported
# for each target this build makes, which must stay within the budgets below.
#
# Usage: scripts/tests/exported-player.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
tool=$build/kettle-tool
size_build=$build/players/linux-x86_64-build

fail() {
  echo "exported-player: FAIL: $*" >&2
  exit 1
}

[ -x "$tool" ] || fail "$tool is missing"
[ -d "$size_build" ] || fail "$size_build is missing (the build makes it with KETTLE_PLAYER=ON)"
cmake --build "$size_build" --target kettle-size-render >/dev/null || fail "kettle-size-render does not build"
size_render=$size_build/player/kettle-size-render

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every unit kind, melodies and full chords (scripts/lib/generated-songs.py).
python3 "$source_dir/scripts/lib/generated-songs.py" "$work" 8 4
songs=0
for source in "$work"/song*.toml; do
  name=$(basename "$source" .toml)
  "$tool" build "$source" -o "$work/$name.song" --samples-out "$work/$name.samples" 2>/dev/null
  "$tool" render --song "$work/$name.song" --samples "$work/$name.samples" --blocks 3000 --format raw \
    -o "$work/$name.full.raw" 2>/dev/null
  "$size_render" "$work/$name.song" "$work/$name.samples" 3000 >"$work/$name.size.raw" 2>/dev/null
  cmp -s "$work/$name.full.raw" "$work/$name.size.raw" || fail "$name: the size build renders other bytes"
  songs=$((songs + 1))
done
echo "exported-player: $songs generated songs render the same bytes in the size build"

# The built-in song, whole, and both builds' speed on it.
"$tool" extract -o "$work/builtin.song" --samples-out "$work/builtin.samples"
"$tool" render --song "$work/builtin.song" --samples "$work/builtin.samples" --format raw -o "$work/builtin.full.raw" \
  2>"$work/full.err"
blocks=$(( $(stat -c %s "$work/builtin.full.raw") / 512 ))
"$size_render" "$work/builtin.song" "$work/builtin.samples" "$blocks" >"$work/builtin.size.raw" 2>"$work/size.err"
cmp -s "$work/builtin.full.raw" "$work/builtin.size.raw" || fail "the built-in song renders other bytes in the size build"
full_speed=$(grep -o '[0-9.]*× real time' "$work/full.err" | head -n 1 || true)
echo "exported-player: the built-in song ($blocks blocks) renders the same bytes in the size build;" \
  "speed: size build $(cat "$work/size.err"), full build ${full_speed:-unknown}"

# The built-in song as a program for each target. The budgets hold what the
# programs weigh today, so that growth is a decision; the goal is 65,536.
declare -A budget=([linux-x86_64]=74752 [windows-i686]=84992 [windows-x86_64]=89088)
for target in linux-x86_64 windows-i686 windows-x86_64; do
  [ -f "$build/players/$target/kettle-player" ] || [ -f "$build/players/$target/kettle-player.exe" ] || continue
  "$tool" export-player --target "$target" -o "$work/builtin-$target" 2>"$work/export.err" ||
    fail "$target: $(cat "$work/export.err")"
  bytes=$(stat -c %s "$work/builtin-$target")
  echo "exported-player: $target: $(tail -n 1 "$work/export.err" | sed 's/^kettle-tool: wrote [^:]*: //')"
  [ "$bytes" -le "${budget[$target]}" ] || fail "$target: the built-in song's program is $bytes bytes, over its budget of ${budget[$target]}"
done
echo "exported-player: all passed"
