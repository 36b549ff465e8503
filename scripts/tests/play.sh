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

# A version that clips hard is announced and played 12 dB down, from the
# block after the engine noticed: 300 clamped values, at most two blocks.
cat >"$work/loud.toml" <<TOML
[song]
tempo = 120
[[instrument]]
channel = 0
outputGain = 40
osc1 = { kind = "saw", level = 1 }
[[track]]
channel = 0
notes = "C4:8"
TOML
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/loud.raw" timeout 30 "$tool" play --song "$work/loud.toml" --to 2 \
  </dev/null >"$work/loud.out" 2>"$work/loud.err" || fail "play of a clipping song exited with $?: $(cat "$work/loud.err")"
grep -q "this version clips hard .* it plays 12 dB quieter" "$work/loud.out" ||
  fail "the clipping was not announced: $(cat "$work/loud.out")"

# No sound device: exit 1 at once and say so, whether SDL has no driver or
# its ALSA driver finds no card (an ALSA configuration with no devices).
: >"$work/no-cards.conf"
for case in nosuchdriver alsa; do
  status=0
  SDL_AUDIODRIVER=$case ALSA_CONFIG_PATH="$work/no-cards.conf" timeout 20 "$tool" play --song "$work/song.toml" \
    </dev/null >"$work/none.out" 2>"$work/none.err" || status=$?
  [ "$status" -eq 1 ] || fail "play with SDL_AUDIODRIVER=$case and no device exited $status, not 1: $(cat "$work/none.err")"
  grep -q "kettle-tool: cannot play: no sound device could be opened" "$work/none.err" ||
    fail "no message about the missing device ($case): $(cat "$work/none.err")"
  if grep -q "window" "$work/none.err"; then fail "play speaks of a window ($case): $(cat "$work/none.err")"; fi
done

python3 - "$work" "$block" <<'PY'
import array, sys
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

loud = array.array("h")
loud.frombytes(read("loud.raw"))
if max(abs(v) for v in loud[:1024]) < 32767:
    fail("the clipping song's first blocks should clip: the fixture proves nothing")
if max(abs(v) for v in loud[1024:]) > 8192:
    fail("the clipping song was not played 12 dB down after its first two blocks")

reference = read("range-ref.raw")
captured = aligned(read("range.raw"), reference)
if not captured.startswith(reference):
    fail(f"the range as played differs from its render ({len(captured)} bytes played, {len(reference)} rendered)")
if not silent(captured[len(reference):]):
    fail("sound followed the end of the range")

# The capture ends where the quit stopped the device: after the last pass
# it may hold part of a pass and then silence from the paused device, as
# much as the timing of the quit makes; what sounded is compared by position.
looped = aligned(read("loop.raw"), reference).rstrip(b"\0")
passes = len(looped) // len(reference)
if passes < 2:
    fail(f"--loop played {len(looped)} bytes, not two passes of {len(reference)}")
for p in range(passes):
    if looped[p * len(reference):(p + 1) * len(reference)] != reference:
        fail(f"pass {p + 1} of the loop differs from the range's render")
rest = looped[passes * len(reference):]
if rest != reference[:len(rest)]:
    fail("the last, unfinished pass of the loop differs from the range's render")

# Before the reload the old version plays from the start, up to the reload
# block; after it the old version may run on for what the device had taken,
# then silence while the new version is built, then the new version from the
# reload block on. Where each part ends is found by position (the new
# version's own first values may be zeros, or equal the old one's), so that
# no timing is assumed.
old, new = read("old-ref.raw"), read("new-ref.raw")
# The quit may leave a paused device's silence at the end, as the loop's.
watched = aligned(read("watch.raw"), old).rstrip(b"\0")
at = block * 512
if at == 0 or not old.startswith(watched[:at]):
    fail(f"before the reload at block {block} the capture is not the old version")
expected = new[at:]
start = None
for p in range(at, min(len(watched), at + 2 * 176400), 2):
    length = min(len(watched) - p, len(expected))
    if watched[p:p + 64] != expected[:min(64, length)] or watched[p:p + length] != expected[:length]:
        continue
    between = watched[at:p]
    overrun = len(between.rstrip(b"\0"))
    overrun += overrun % 2
    if between[:overrun] == old[at:at + overrun]:
        start = p
        break
if start is None:
    fail(f"after the reload (block {block}) the capture is not the new version from that block")
length = min(len(watched) - start, len(expected))
if length < 44100 * 4:
    fail(f"after the reload (block {block}) only {length} bytes of the new version were captured")
skipped = start - at - overrun
print(f"play: range {len(reference)} bytes exact, {passes} loop passes exact, "
      f"reload at block {block} exact for {length / 176400:.1f} s (old ran {overrun / 176400:.3f} s past it, "
      f"then {skipped / 176400:.3f} s of silence)")
PY

# The keys, typed into a terminal: a digit solos its channel, m mutes it,
# the arrows move a bar on or back (the status line shows each), q quits
# with exit code 0.
write_song "C5 E5 G5 C6 | G5 E5 C5 G4 | C5 E5 G5 C6 | C6:4"
python3 - "$tool" "$work/song.toml" <<'PY'
import os, pty, select, subprocess, sys, time
tool, song = sys.argv[1], sys.argv[2]
leader, follower = pty.openpty()
env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
player = subprocess.Popen([tool, "play", "--song", song, "--loop"], stdin=follower, stdout=follower,
                          stderr=follower, env=env, close_fds=True)
os.close(follower)
seen = ""

def read_until(text, seconds=10):
    global seen
    deadline = time.monotonic() + seconds
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            player.kill()
            print(f"play: FAIL: keys: no '{text}' on the terminal; it shows: {seen[-400:]!r}", file=sys.stderr)
            sys.exit(1)
        if select.select([leader], [], [], left)[0]:
            try:
                seen += os.read(leader, 4096).decode(errors="replace")
            except OSError:
                pass

read_until("bar 1:")
os.write(leader, b"0")
read_until("solo 0, mute none")
os.write(leader, b"m")
read_until("solo 0, mute 0")
# Paused, the place moves only by the arrows: a bar is two seconds here.
os.write(leader, b" ")
read_until("paused at")
os.write(leader, b"\x1b[C\x1b[C")
read_until("paused at 0:04.0")
os.write(leader, b"\x1b[D")
read_until("paused at 0:02.0")
os.write(leader, b"q")
code = player.wait(timeout=10)
if code != 0:
    print(f"play: FAIL: keys: q ended play with exit code {code}", file=sys.stderr)
    sys.exit(1)
print("play: keys: solo, mute, bars on and back, and quit, each shown")
PY
echo "play: all passed"
