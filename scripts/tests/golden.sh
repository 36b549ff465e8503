#!/usr/bin/env bash
# The built-in song, rendered in full (the default length: until its sound
# has died away after its last event), must give exactly the pinned bytes, so
# that any change in what the engine plays is seen. The same render is then
# measured as a mix: length, loudness, clamping and the tail ringing out.
# Usage: scripts/tests/golden.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
tool=$build/kettle-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" render --format raw -o "$work/song.raw" 2> "$work/report.txt"
cat "$work/report.txt" >&2
actual=$(sha256sum < "$work/song.raw" | cut -d' ' -f1)

# SHA-256 of the full render of the built-in song as 16-bit stereo PCM.
# Change this value only in a commit whose message says why the sound changed
# (an edit of song/song.toml or the sample recipe, or an engine change that is
# meant to be heard).
expected=f7800685dc213d2d26c9deec51758c5f14cdc1b8c9ae417698e8d81ad990a592

if [ "$actual" != "$expected" ]; then
  echo "golden render changed: expected $expected, got $actual" >&2
  exit 1
fi

# The music runs from the first note (at the song's start) to the last event.
seconds=$("$tool" info | sed -n 's/^  song length: last event at tick [0-9]* = block [0-9]* = \([0-9.]*\) s$/\1/p')
if [ -z "$seconds" ]; then
  echo "kettle-tool info gave no song length" >&2
  exit 1
fi

python3 - "$work/song.raw" "$seconds" "$work/report.txt" <<'EOF'
import array, math, re, sys

path, seconds = sys.argv[1], float(sys.argv[2])
# The render's own loudness report: integrated loudness, true peak, clamping.
report = open(sys.argv[3]).read()
found = re.search(r"(-?[0-9.]+) LUFS integrated, true peak (-?[0-9.]+) dBTP, ([0-9]+) clamped values", report)
if not found:
    sys.exit("the render gave no loudness report")
lufs, true_peak, report_clamped = float(found.group(1)), float(found.group(2)), int(found.group(3))
rate = 44100
pcm = array.array('h')
with open(path, 'rb') as f:
    pcm.frombytes(f.read())
if sys.byteorder != 'little':
    pcm.byteswap()
frames = len(pcm) // 2

def rms_dbfs(first_frame, end_frame):
    values = pcm[2 * first_frame:2 * end_frame]
    power = sum(v * v for v in values) / max(1, len(values))
    return 10 * math.log10(max(power, 1e-12) / (32767.0 * 32767.0))

music_end = min(frames, int(seconds * rate))
level = rms_dbfs(0, music_end)
clamped = sum(1 for v in pcm if v >= 32767 or v <= -32767)
fraction = clamped / len(pcm)
tail = rms_dbfs(frames - rate // 2, frames)
print(f"song: {seconds:.2f} s, RMS {level:.2f} dBFS, {clamped} clamped values ({fraction:.1e}), "
      f"last half second {tail:.1f} dBFS")

problems = []
if seconds < 120:
    problems.append(f"the song lasts {seconds:.2f} s, less than two minutes")
if not -16.0 <= lufs <= -14.0:
    problems.append(f"integrated loudness {lufs} LUFS is outside -16..-14")
if true_peak > -1.0:
    problems.append(f"true peak {true_peak} dBTP is above -1 dBTP")
if clamped or report_clamped:
    problems.append(f"{clamped} clamped values")
if tail > -60.0:
    problems.append(f"the tail has not rung out: its last half second is at {tail:.1f} dBFS")
# The render ends once the sound has died away: a last second of zeros.
if any(pcm[len(pcm) - 2 * rate:]):
    problems.append("the render does not end in a second of silence: its tail was cut")
for problem in problems:
    print("mix check failed: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "golden render matches ($expected)"
