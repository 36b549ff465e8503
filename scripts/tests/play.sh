#!/usr/bin/env bash
# kettle-tool play, heard through SDL's disk audio driver: a range plays
# exactly what render gives for it, --loop repeats it, --watch takes up a
# saved change at the position it was made and plays on through a broken
# save, and quitting exits 0. Usage: play.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tool="$build/kettle-tool"
if ! "$tool" play --help >/dev/null 2>&1 || "$tool" play --help | grep -q "no sound"; then
  echo "play: kettle-tool was built without sound; nothing to test"
  exit 0
fi
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# A small source: 120 beats per minute, a bar of 4 beats is 2 s.
write_song() {
  cat >"$work/song.toml" <<TOML
[song]
tempo = 120
[[instrument]]
channel = 0
name = "lead"
osc1 = { kind = "saw", level = 0.3 }
ampEnvelope = { attack = 0.9, decay = 0.5, sustain = 1, release = 0.7 }
[[track]]
instrument = "lead"
notes = "$1"
TOML
}
write_song "C5 E5 G5 C6 | G5 E5 C5 G4 | C5 E5 G5 C6 | C6:4"

# Plays with the disk driver into $work/$1.raw; the rest are play's options.
# The tool replaces the shell, so that $! of a play in the background is the
# tool itself and a signal reaches it.
play() {
  local name=$1
  shift
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$name.raw" exec "$tool" play --song "$work/song.toml" "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err"
}

fail() {
  echo "play: FAIL: $*" >&2
  exit 1
}

# A range stops by itself and exits 0.
(play range --from 2 --to 3) || fail "play of a range exited with $?: $(cat "$work/range.err")"
"$tool" render --song "$work/song.toml" --from 2 --to 3 --format raw -o "$work/range-ref.raw" 2>/dev/null

# --loop, stopped by SIGINT after about three passes.
(play loop --from 2 --to 3 --loop) &
pid=$!
sleep 7
kill -INT $pid
wait $pid || fail "play --loop stopped by SIGINT exited with $?"

# --watch: a change saved after a second and a half, then a broken save,
# then quit after a few seconds more.
(
  sleep 1.5
  write_song "C4 D4 E4 F4 | G4 A4 B4 C5 | C4 D4 E4 F4 | C4:4"
  sleep 1.5
  echo 'notes = [' >>"$work/song.toml"
  sleep 1.5
) &
changer=$!
(play watch --watch) &
pid=$!
wait $changer
sleep 1
kill -TERM $pid
wait $pid || fail "play --watch stopped by SIGTERM exited with $?"
grep -q "does not build" "$work/watch.out" || fail "the broken save was not reported: $(cat "$work/watch.out")"
block=$(sed -n 's/^reloaded .*(block \([0-9]*\))$/\1/p' "$work/watch.out" | head -n 1)
[ -n "$block" ] || fail "no reload was reported: $(cat "$work/watch.out")"
# The new version, from its start, to compare with what played after the reload.
write_song "C4 D4 E4 F4 | G4 A4 B4 C5 | C4 D4 E4 F4 | C4:4"
"$tool" render --song "$work/song.toml" --format raw -o "$work/new-ref.raw" 2>/dev/null
write_song "C5 E5 G5 C6 | G5 E5 C5 G4 | C5 E5 G5 C6 | C6:4"
"$tool" render --song "$work/song.toml" --format raw -o "$work/old-ref.raw" 2>/dev/null

# No sound device: exit 1 and say so.
if SDL_AUDIODRIVER=nosuchdriver "$tool" play --song "$work/song.toml" </dev/null >/dev/null 2>"$work/none.err"; then
  fail "play without a sound device exited 0"
fi
grep -q "no sound device" "$work/none.err" || fail "no message about the missing device: $(cat "$work/none.err")"

python3 - "$work" "$block" <<'PY'
import sys
work, block = sys.argv[1], int(sys.argv[2])
def read(name):
    with open(f"{work}/{name}", "rb") as f:
        return f.read()
def fail(message):
    print(f"play: FAIL: {message}", file=sys.stderr)
    sys.exit(1)
def silent(data):
    return data.count(0) == len(data)

# The capture must begin with the song itself: any silence before the song's
# own first sound is a fault (the device started paused, say).
def aligned(data, reference):
    def zeros(d):
        return next((i for i, b in enumerate(d) if b), len(d))
    extra = zeros(data) - zeros(reference)
    if extra != 0:
        fail(f"{extra} bytes of silence before the song that its render does not have")
    return data

reference = read("range-ref.raw")
captured = aligned(read("range.raw"), reference)
if not captured.startswith(reference):
    fail(f"the range as played differs from its render ({len(captured)} bytes played, {len(reference)} rendered)")
if not silent(captured[len(reference):]):
    fail("sound followed the end of the range")

looped = aligned(read("loop.raw"), reference)
passes = len(looped) // len(reference)
if passes < 2:
    fail(f"--loop played {len(looped)} bytes, not two passes of {len(reference)}")
for p in range(passes):
    if looped[p * len(reference):(p + 1) * len(reference)] != reference:
        fail(f"pass {p + 1} of the loop differs from the range's render")
rest = looped[passes * len(reference):]
if rest != reference[:len(rest)]:
    fail("the last, unfinished pass of the loop differs from the range's render")

# Before the reload the old version plays from the start, up to about the
# reload block (the device may have taken a little more); after a pause while
# the new version is built, the new version plays from the reload block.
old, new = read("old-ref.raw"), read("new-ref.raw")
watched = aligned(read("watch.raw"), old)
at = block * 512
if at == 0 or not old.startswith(watched[:at]):
    fail(f"before the reload at block {block} the capture is not the old version")
k = at
while k < len(watched) and k < len(old) and watched[k] == old[k]:
    k += 1
overrun = k - at
while k < len(watched) and watched[k] == 0:
    k += 1
k -= (k - at) % 2  # whole 16-bit values
expected = new[at:]
after = watched[k:]
# The new version may itself begin with zero bytes that the skip swallowed.
lead = next((i for i, b in enumerate(expected) if b), 0)
lead -= lead % 2
expected = expected[lead:]
length = min(len(after), len(expected))
if length < 44100 * 4 or after[:length] != expected[:length]:
    fail(f"after the reload (block {block}) the capture is not the new version from that block")
skipped = k - at - overrun
print(f"play: range {len(reference)} bytes exact, {passes} loop passes exact, "
      f"reload at block {block} exact for {length / 176400:.1f} s (old ran {overrun / 176400:.3f} s past it, "
      f"then {skipped / 176400:.3f} s of silence)")
PY
echo "play: all passed"
