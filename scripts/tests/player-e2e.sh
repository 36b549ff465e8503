#!/usr/bin/env bash
# End-to-end test of the player as a user runs it: on a virtual X display with
# a window manager, the player's window must appear with its caption and size,
# play, and end with exit code 0 when closed through the window manager. What
# it played (captured through SDL's disk audio driver) must be the start of
# kettle-tool's offline render of the same song, byte for byte from the first
# byte of the capture, with only silence after the stop. Also runs the
# player with no sound device (silent player) and with no display, and stops
# it by signals in its first milliseconds. A program made by kettle-tool
# export-player from a generated song (not the built-in one) must do the same
# with that song and the caption it was given.
#
# Usage: scripts/tests/player-e2e.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
player=$build/player/kettle
fixture_player=$build/player/kettle-fixture-player
dump_song=$build/player/kettle-dump-song
dump_fixture=$build/player/kettle-dump-fixture-song
tool=$build/kettle-tool
exportable=$build/players/linux-x86_64/kettle-player
for program in "$player" "$fixture_player" "$dump_song" "$dump_fixture" "$tool" "$exportable"; do
  if [ ! -x "$program" ]; then
    echo "player-e2e: $program is missing (build with KETTLE_PLAYER=ON and KETTLE_TESTS=ON)" >&2
    exit 1
  fi
done
for command in Xvfb openbox wmctrl xwininfo xdpyinfo python3; do
  if ! command -v "$command" >/dev/null; then
    echo "player-e2e: $command is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

source "$(dirname "$0")/../lib/caption.bash"
bytes_per_second=176400
play_seconds=4

source "$(dirname "$0")/../lib/virtual-display.bash"

work=$(mktemp -d)
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "player-e2e: FAIL: $*" >&2
  exit 1
}

# A logged-in user has a runtime directory; without one, the Wayland client
# library SDL probes complains on stderr.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER SDL_DISKAUDIOFILE

start_virtual_display "$work" || fail "no virtual display"
echo "player-e2e: X server on $DISPLAY with openbox"

check_size() {
  local id=$1 width height
  width=$(xwininfo -id "$id" | awk '/^ *Width:/ {print $2}')
  height=$(xwininfo -id "$id" | awk '/^ *Height:/ {print $2}')
  [ "$width" = 500 ] && [ "$height" = 50 ] || fail "window is ${width}x${height}, not 500x50"
}

# Closes the window as its close button does and waits for the player to end;
# fails unless it ends within five seconds with exit code 0.
close_and_wait() {
  local id=$1 status=0
  wmctrl -i -c "$id"
  wait_for_exit "$player_pid" 5 || fail "the player still runs five seconds after its window was closed"
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" = 0 ] || fail "the player exited with code $status"
}

# Plays PROGRAM, whose window is titled TITLE, for a few seconds through the
# disk audio driver, then checks the capture against kettle-tool's render of
# the song it carries, given as SONG and SAMPLES.
play_and_compare() {
  local name=$1 program=$2 title=$3 song=$4 samples=$5
  local capture=$work/$name.capture reference=$work/$name.raw
  echo "player-e2e: $name: playing for $play_seconds s"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$capture "$program" >"$work/$name.out" 2>"$work/$name.err" &
  player_pid=$!
  local started=$(date +%s.%N)
  local id
  id=$(wait_for_window "$title" "$player_pid" 10)
  [ -n "$id" ] || fail "$name: no window titled '$title' appeared: $(cat "$work/$name.err")"
  check_size "$id"
  sleep "$play_seconds"
  local closed=$(date +%s.%N)
  close_and_wait "$id"
  [ -s "$capture" ] || fail "$name: nothing was captured: $(cat "$work/$name.err")"

  local seconds=$((play_seconds + 6))
  "$tool" render --song "$song" --samples "$samples" --seconds "$seconds" --format raw -o "$reference"
  python3 - "$capture" "$reference" "$started" "$closed" "$name" <<'PYTHON'
import sys
capture = open(sys.argv[1], "rb").read()
reference = open(sys.argv[2], "rb").read()
started, closed, name = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
rate = 176400

def fail(message):
    print(f"player-e2e: FAIL: {name}: {message}", file=sys.stderr)
    sys.exit(1)

# The device opens when the song starts, so the capture begins with the
# song's first byte: no silence ahead of it. After the stop the device plays
# silence until it closes.
if len(capture) % 4:
    fail(f"the capture is {len(capture)} bytes, not whole frames")
first_capture = next((i for i, b in enumerate(capture) if b), None)
first_reference = next((i for i, b in enumerate(reference) if b), None)
if first_reference is None:
    print(f"player-e2e: note: {name}: the song renders silence with this engine; only silence is compared")
    if first_capture is not None:
        fail(f"the song renders silence but the player played sound at byte {first_capture}")
elif first_capture is None:
    fail("the player played only silence, the render is not silent")
elif first_capture > first_reference:
    fail(f"the capture starts with {(first_capture - first_reference) / rate * 1000:.1f} ms of silence "
         "that the render does not have")
if len(capture) > len(reference):
    fail("the capture is longer than the reference render")
matching = 0
while matching < len(capture) and capture[matching] == reference[matching]:
    matching += 1
if any(capture[matching:]):
    frame = matching // 4
    fail(f"the capture differs from the render at frame {frame} ({frame / 44100:.3f} s into the song)")
# Whatever is left after the matching part is the silence after the stop.
# The song itself may end in silence, so measure the captured time instead.
captured = len(capture) / rate
elapsed = closed - started
print(f"player-e2e: {name}: captured {captured:.2f} s in {elapsed:.2f} s, "
      f"{matching / rate:.2f} s equal to the render from its first byte")
if not (elapsed - 1.5 <= captured <= elapsed + 0.5):
    fail(f"captured {captured:.2f} s of sound while playing for {elapsed:.2f} s")
if first_reference is not None and matching < (closed - started - 1.5) * rate:
    fail(f"only {matching / rate:.2f} s of the capture equal the render")
PYTHON
  echo "player-e2e: $name: ok"
}

"$dump_song" "$work/builtin.song" "$work/builtin.samples"
"$dump_fixture" "$work/fixture.song" "$work/fixture.samples"
play_and_compare builtin "$player" "$caption" "$work/builtin.song" "$work/builtin.samples"
play_and_compare fixture "$fixture_player" "$caption" "$work/fixture.song" "$work/fixture.samples"

# The fixture song as a program of its own, with a caption of its own.
exported_caption="FIXTURE - EXPORTED BY KETTLE-TOOL"
"$tool" export-player --song "$work/fixture.song" --samples "$work/fixture.samples" --caption "$exported_caption" \
  -o "$work/fixture-program" 2>"$work/export.err" || fail "export-player failed: $(cat "$work/export.err")"
play_and_compare exported "$work/fixture-program" "$exported_caption" "$work/fixture.song" "$work/fixture.samples"

# No sound device: a silent player whose window still opens and closes.
echo "player-e2e: no sound device"
SDL_AUDIODRIVER=no-such-driver "$player" >"$work/silent.out" 2>"$work/silent.err" &
player_pid=$!
id=$(wait_for_window "$caption" "$player_pid" 10)
[ -n "$id" ] || fail "no sound device: no window appeared: $(cat "$work/silent.err")"
check_size "$id"
sleep 1
close_and_wait "$id"
grep -q "^kettle: cannot open .*sound device" "$work/silent.err" || fail "no sound device: no message: $(cat "$work/silent.err")"
echo "player-e2e: no sound device: ok ($(cat "$work/silent.err"))"

# SIGTERM and SIGINT (Ctrl-C in a terminal) close the window like the close
# button does. A background job of a script starts with SIGINT ignored, as no
# terminal would leave it; env restores the default first.
for signal in TERM INT; do
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null env --default-signal=INT "$player" >"$work/signal.out" 2>"$work/signal.err" &
  player_pid=$!
  id=$(wait_for_window "$caption" "$player_pid" 10)
  [ -n "$id" ] || fail "SIG$signal: no window appeared: $(cat "$work/signal.err")"
  sleep 1
  kill -s "$signal" "$player_pid"
  wait_for_exit "$player_pid" 5 || fail "the player still runs five seconds after SIG$signal"
  status=0
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" = 0 ] || fail "SIG$signal: the player exited with code $status"
  echo "player-e2e: SIG$signal: ok"
done

# A stop request in the player's first milliseconds: SIGTERM or SIGINT at 0,
# 2, 5, 10 and 20 ms after the player starts must end it with exit code 0,
# like a later one does, whatever it is doing then (loading SDL, opening the
# window, starting the sound). The player "starts" when its own code runs,
# seen from outside as its handlers showing up in /proc/PID/status. Before
# that the dynamic loader is still mapping libraries and a signal can only
# take its default action, whatever the program; so the loader must map no
# more than the C and C++ runtimes before main, not SDL and the fifty
# libraries SDL needs (10 to 20 ms of loading).
echo "player-e2e: stop requests right after the start"
if ldd "$fixture_player" | grep -q "libSDL2"; then
  fail "the player links libSDL2, so the loader maps it before main handles SIGINT and SIGTERM"
fi
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null python3 - "$fixture_player" <<'PYTHON'
import signal, subprocess, sys, time

player = sys.argv[1]
runs = 10  # for each delay, half of them with each signal
wanted = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))


def fail(message):
    print(f"player-e2e: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def handles_stop_signals(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) & wanted == wanted
    return False


def restore_default_sigint():
    # A background job of a script starts with SIGINT ignored, as no
    # terminal would leave it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


for delay in (0, 2, 5, 10, 20):
    for run in range(runs):
        stop = signal.SIGTERM if run % 2 == 0 else signal.SIGINT
        player_process = subprocess.Popen([player], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          preexec_fn=restore_default_sigint)
        deadline = time.monotonic() + 10
        while not handles_stop_signals(player_process.pid):
            if player_process.poll() is not None:
                fail(f"the player ended before it handled SIGINT and SIGTERM: "
                     f"{player_process.stderr.read().decode()}")
            if time.monotonic() > deadline:
                player_process.kill()
                fail("the player did not install its SIGINT and SIGTERM handlers within 10 s")
        time.sleep(delay / 1000)
        player_process.send_signal(stop)
        try:
            status = player_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            player_process.kill()
            fail(f"the player still runs 10 s after {stop.name} {delay} ms after its start")
        if status != 0:
            ending = f"exit code {status}" if status > 0 else f"ended by {signal.Signals(-status).name}"
            fail(f"{stop.name} {delay} ms after the start: {ending} "
                 f"({player_process.stderr.read().decode().strip()})")
        player_process.stderr.close()
    print(f"player-e2e: {delay} ms after the start: {runs} runs with SIGTERM and SIGINT, exit code 0")
PYTHON

# No display: the player exits at once with code 0 and one line on stderr.
echo "player-e2e: no display"
status=0
env -u DISPLAY timeout 5 "$player" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" = 0 ] || fail "no display: exit code $status"
[ "$(wc -l <"$work/nodisplay.err")" = 1 ] || fail "no display: stderr is not one line: $(cat "$work/nodisplay.err")"
grep -q "^kettle: cannot open a window" "$work/nodisplay.err" || fail "no display: unexpected message: $(cat "$work/nodisplay.err")"
echo "player-e2e: no display: ok ($(cat "$work/nodisplay.err"))"

echo "player-e2e: all passed"
