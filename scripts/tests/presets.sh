#!/usr/bin/env bash
# Every instrument of the library (library/instruments) plays its demo phrase
# alone, brought in by name as a song brings it in (preset = "FAMILY/NAME"):
# nothing clamped, integrated loudness between -30 and -12 LUFS, true peak at
# most -1 dBTP, no DC above -70 dBFS in either channel, and not silent.
#
# Usage: scripts/tests/presets.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
tool=$build/kettle-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$source_dir/library/instruments" "$tool" "$work" <<'PYTHON'
import glob, os, re, struct, subprocess, sys, tomllib
library, tool, work = sys.argv[1:4]
failures = []
presets = sorted(glob.glob(os.path.join(library, "*", "*.toml")))
if len(presets) < 24:
    failures.append(f"only {len(presets)} presets; the library holds at least 24")
for path in presets:
    name = os.path.relpath(path, library)[:-len(".toml")]
    with open(path, "rb") as file:
        preset = tomllib.load(file)
    for key in ("description", "demo", "instrument"):
        if key not in preset:
            failures.append(f"{name}: no {key}")
    if "demo" not in preset:
        continue
    channel = preset.get("demoChannel", 0)
    song = os.path.join(work, "demo.toml")
    with open(song, "w") as file:
        file.write(f'[song]\ntempo = 120\n[[instrument]]\nchannel = {channel}\nname = "p"\npreset = "{name}"\n'
                   f'[[track]]\ninstrument = "p"\nnotes = "{preset["demo"]}"\n')
    wav = subprocess.run([tool, "render", "--song", song, "-o", os.path.join(work, "demo.wav")],
                         capture_output=True, text=True)
    f32 = subprocess.run([tool, "render", "--song", song, "--format", "f32", "-o", os.path.join(work, "demo.f32")],
                         capture_output=True, text=True)
    if wav.returncode != 0 or f32.returncode != 0:
        failures.append(f"{name}: does not render: {wav.stderr.strip()}")
        continue
    line = re.search(r"(-?[0-9.]+|-inf) LUFS integrated, true peak (-?[0-9.]+|-inf) dBTP, ([0-9]+) clamped", wav.stderr)
    if not line:
        failures.append(f"{name}: no loudness line: {wav.stderr.strip()}")
        continue
    lufs, peak, clamped = float(line.group(1)), float(line.group(2)), int(line.group(3))
    data = open(os.path.join(work, "demo.f32"), "rb").read()
    values = struct.unpack(f"<{len(data) // 4}f", data)
    left, right = values[0::2], values[1::2]
    dc = max(abs(sum(left) / len(left)), abs(sum(right) / len(right)))
    loudest = max(abs(v) for v in values)
    figures = f"{lufs:.1f} LUFS, {peak:.1f} dBTP, {clamped} clamped, DC {dc:.1e}"
    problems = []
    if clamped:
        problems.append("clamped values")
    if not -30 <= lufs <= -12:
        problems.append("loudness outside -30..-12 LUFS")
    if peak > -1:
        problems.append("true peak above -1 dBTP")
    if dc >= 10 ** (-70 / 20):
        problems.append("DC above -70 dBFS")
    if loudest == 0:
        problems.append("silent")
    print(f"presets: {name}: {figures}" + ("" if not problems else "  <- " + ", ".join(problems)))
    failures += [f"{name}: {p} ({figures})" for p in problems]
if failures:
    for failure in failures:
        print(f"presets: FAIL: {failure}", file=sys.stderr)
    sys.exit(1)
print(f"presets: all {len(presets)} presets pass")
PYTHON
