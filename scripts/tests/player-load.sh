#!/usr/bin/env bash
# The player under load: plays the built-in song for 25 s through a PulseAudio
# null sink while busy loops keep every core occupied, records the sink's
# monitor, and checks the recording against kettle-tool's offline render of
# the song. The ring holds two seconds of rendered sound, so nothing the load
# does may reach the output: the recording must be the render from its first
# sound on, with no silence inserted and nothing skipped. Runs its own
# PulseAudio daemon and virtual X display.
#
# Usage: scripts/tests/player-load.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
player=$build/player/kettle
dump_song=$build/player/kettle-dump-song
tool=$build/kettle-tool
for program in "$player" "$dump_song" "$tool"; do
  if [ ! -x "$program" ]; then
    echo "player-load: $program is missing (build with KETTLE_PLAYER=ON and KETTLE_TESTS=ON)" >&2
    exit 1
  fi
done
for command in pulseaudio pactl parec Xvfb openbox wmctrl xdpyinfo python3; do
  if ! command -v "$command" >/dev/null; then
    echo "player-load: $command is missing (scripts/install-deps.sh --test installs it)" >&2
    exit 1
  fi
done

source "$(dirname "$0")/../lib/caption.bash"
play_seconds=25
sink=kettle_load
busy_loops=$((2 * $(nproc)))

source "$(dirname "$0")/../lib/virtual-display.bash"

work=$(mktemp -d)
pulse_pid=""
recorder_pid=""
player_pid=""
busy_pids=()
stop_pid() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
stop_busy_loops() {
  local pid
  for pid in "${busy_pids[@]}"; do stop_pid "$pid"; done
  busy_pids=()
}
cleanup() {
  stop_busy_loops
  stop_pid "$player_pid"
  stop_pid "$recorder_pid"
  stop_pid "$pulse_pid"
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "player-load: FAIL: $*" >&2
  exit 1
}

# A PulseAudio daemon of this test's own, reached only through its socket in
# a runtime directory of its own: no other server is used or started.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime
export PULSE_RUNTIME_PATH=$work/runtime/pulse
export HOME=$work/home
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
echo "autospawn = no" >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER SDL_DISKAUDIOFILE

# As root the daemon needs --system=false and stays a per-user daemon.
pulseaudio --daemonize=no --system=false --use-pid-file=no --exit-idle-time=-1 --disallow-exit -n \
  -L "module-null-sink sink_name=$sink rate=44100 channels=2 format=s16le" \
  -L module-native-protocol-unix --log-target="file:$work/pulse.log" &
pulse_pid=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start: $(tail -n 20 "$work/pulse.log")"
pactl set-default-sink "$sink"
echo "player-load: PulseAudio $(pactl info | awk -F': ' '/^Server Version/ {print $2}') with a null sink"

"$dump_song" "$work/song" "$work/samples"
"$tool" render --song "$work/song" --samples "$work/samples" --seconds $((play_seconds + 5)) --format raw \
  -o "$work/reference.raw"

start_virtual_display "$work" || fail "no virtual display"

parec --device="$sink.monitor" --format=s16le --rate=44100 --channels=2 --raw >"$work/capture.raw" \
  2>"$work/parec.err" &
recorder_pid=$!

for _ in $(seq "$busy_loops"); do
  (while :; do :; done) &
  busy_pids+=($!)
done
sleep 1

# The player runs as an ordinary user's would: root may raise its threads'
# priorities above the busy loops, which would hide a buffer too short.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice)
fi
echo "player-load: playing for $play_seconds s with $busy_loops busy loops on $(nproc) cores"
SDL_AUDIODRIVER=pulseaudio "${as_user[@]}" "$player" >"$work/player.out" 2>"$work/player.err" &
player_pid=$!
id=$(wait_for_window "$caption" "$player_pid" 20)
[ -n "$id" ] || fail "no window titled '$caption' appeared: $(cat "$work/player.err")"
sleep "$play_seconds"
load=$(cut -d' ' -f1 /proc/loadavg)
wmctrl -i -c "$id"
wait_for_exit "$player_pid" 10 || fail "the player still runs ten seconds after its window was closed"
status=0
wait "$player_pid" || status=$?
player_pid=""
[ "$status" = 0 ] || fail "the player exited with code $status: $(cat "$work/player.err")"
stop_busy_loops

# The recorder gets the rest of what the sink played, then stops.
sleep 1
kill -INT "$recorder_pid"
wait "$recorder_pid" 2>/dev/null || true
recorder_pid=""
[ -s "$work/capture.raw" ] || fail "nothing was recorded: $(cat "$work/parec.err")"

python3 - "$work/capture.raw" "$work/reference.raw" "$play_seconds" "$load" <<'PYTHON'
import sys

capture = open(sys.argv[1], "rb").read()
reference = open(sys.argv[2], "rb").read()
play_seconds, load = float(sys.argv[3]), sys.argv[4]
frame = 4
rate = 44100
capture = capture[:len(capture) - len(capture) % frame]


def fail(message):
    print(f"player-load: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def seconds(byte_offset):
    return byte_offset // frame / rate


def first_nonzero(data, start=0):
    for i in range(start, len(data), 65536):
        chunk = data[i:i + 65536]
        if any(chunk):
            j = i + next(k for k, b in enumerate(chunk) if b)
            return j - j % frame
    return None


def common_length(a, a_at, b, b_at):
    """Bytes from a_at and b_at on that are equal in a and b, in whole frames."""
    n = min(len(a) - a_at, len(b) - b_at)
    lo, hi = 0, n
    if a[a_at:a_at + n] == b[b_at:b_at + n]:
        return n
    while hi - lo > 1:  # a[a_at:a_at+lo] equals, a[a_at:a_at+hi] does not
        mid = (lo + hi) // 2
        if a[a_at:a_at + mid] == b[b_at:b_at + mid]:
            lo = mid
        else:
            hi = mid
    return lo - lo % frame


def locate(at, expected, back, ahead):
    """Where the render holds the capture's frames from `at` on, searched from
    `back` bytes before `expected` to `ahead` bytes after it: shorter probes
    are tried where a long one would run into the next discontinuity."""
    for frames in (1024, 256, 64):
        probe = capture[at:at + frames * frame]
        lo, hi = max(0, expected - back), expected + ahead + len(probe)
        found = reference.find(probe, lo, hi)
        while found != -1 and found % frame:
            found = reference.find(probe, found + 1, hi)
        if found != -1:
            return found
    return None


second = rate * frame
# The monitor records silence until the player starts. The sink may drop the
# first few milliseconds of a new stream from its monitor (it rewinds to start
# the stream early), so the recording's first sound is looked for near the
# start of the render rather than required to be its first frame.
at = first_nonzero(capture)
if at is None:
    fail("the recording is silent")
song = locate(at, 0, 0, 3 * second)
if song is None:
    fail("the recording does not start like the render")
start = song

# Walk the recording along the render. Where they part, the output ran dry:
# the sink inserted silence, and the recording resumes near the same place of
# the render (a little later or earlier, as the server caught up).
gaps = []
while True:
    equal = common_length(capture, at, reference, song)
    at, song = at + equal, song + equal
    if at >= len(capture) or song >= len(reference):
        break
    resume = first_nonzero(capture, at)
    if resume is None:
        break  # only silence after this: the player has stopped
    found = locate(resume, song, 2 * second, 2 * second)
    if found is None:
        fail(f"the recording differs from the render {seconds(song):.3f} s into the song")
    gaps.append((seconds(song), (resume - at) / frame / rate, (found - song) / frame / rate))
    at, song = resume, found

played = seconds(song - start)
print(f"player-load: {played:.2f} s of the song recorded from {seconds(start):.3f} s on "
      f"under load {load}, {len(gaps)} gaps")
for where, silence, jump in gaps[:20]:
    print(f"player-load:   at {where:.3f} s: {silence * 1000:.1f} ms of silence, then the song "
          f"{'skips' if jump >= 0 else 'goes back'} {abs(jump) * 1000:.1f} ms")
if gaps:
    total = sum(g[1] for g in gaps)
    fail(f"{len(gaps)} gaps, {total * 1000:.0f} ms of silence in all, that the render does not have")
if played < play_seconds - 3:
    fail(f"only {played:.2f} s of the song were recorded in {play_seconds:.0f} s of playing")
PYTHON
echo "player-load: all passed"
