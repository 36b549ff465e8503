#!/usr/bin/env bash
# Holds the built-in song's mix to what its third version reached, measured
# by scripts/mix-report.py on the 16-bit render: integrated loudness -14.5 to
# -13 LUFS, true peak at most -1.0 dBTP, nothing clamped, a loudness range of
# at least 6 LU, DC under -70 dBFS in each channel, 150-500 Hz at most 35 % of
# every section's energy, and in every section where they play, bass, snare,
# clap, arp, kick and lead at least 25 % audible and no more than 15 LU under
# the mix. A change to the song that breaks one says which.
# Usage: scripts/tests/song-mix.sh BUILD_DIR [SONG.toml]   (default: the built-in song)
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SONG.toml]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
song=${2:-$source_dir/song/song.toml}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
/usr/bin/python3 "$source_dir/scripts/mix-report.py" --song "$song" --data-dir "$build/song" \
  --tool "$build/kettle-tool" --audibility \
  --sections "intro:1-9,A1:9-17,A2:17-25,B:25-33,break:33-37,build:37-41,return:41-49,lift:49-57,ending:57-65" \
  > "$report"
python3 - "$report" <<'PYTHON'
import re, sys
text = open(sys.argv[1]).read()
faults = []

whole = re.search(r"integrated (-?[\d.]+) LUFS, loudness range ([\d.]+) LU, true peak (-?[\d.]+) dBTP, "
                  r"float peak [\d.]+, (\d+) clamped", text)
if not whole:
    sys.exit("song-mix: FAIL: mix-report printed no whole-song line")
lufs, lra, peak, clamped = float(whole[1]), float(whole[2]), float(whole[3]), int(whole[4])
if not -14.5 <= lufs <= -13.0: faults.append(f"integrated {lufs} LUFS, not -14.5 .. -13")
if peak > -1.0: faults.append(f"true peak {peak} dBTP, above -1.0")
if clamped: faults.append(f"{clamped} clamped values")
if lra < 6.0: faults.append(f"loudness range {lra} LU, under 6")
dc = re.search(r"DC: left (-?[\d.inf]+) dBFS, right (-?[\d.inf]+) dBFS", text)
for side, value in zip(("left", "right"), (dc[1], dc[2])):
    if float(value) >= -70.0: faults.append(f"DC {value} dBFS on the {side}")

for line in text.splitlines():
    cells = line.split()
    if len(cells) == 11 and re.fullmatch(r"\d+-\d+", cells[1]):
        share = float(cells[7].rstrip("%"))
        if share > 35.0: faults.append(f"{cells[0]}: 150-500 Hz holds {share} % of the energy")

def table(title):
    block = text.split(title, 1)[1].split("\n\n", 1)[0].splitlines()
    sections = block[1].split()
    rows = {}
    for row in block[2:]:
        cells = row.split()
        rows[cells[0]] = dict(zip(sections, cells[1:]))
    return rows

audible = table("audible: share")
under = table("LU vs mix")
for part in ("bass", "snare", "clap", "arp", "kick", "lead"):
    for section, value in audible[part].items():
        if value == "-": continue
        if float(value.rstrip("%!")) < 25: faults.append(f"{part} is {value} audible in {section}")
        level = under[part][section].rstrip("!")
        if float(level) < -15: faults.append(f"{part} is {level} LU under the mix in {section}")

print(f"song-mix: {lufs} LUFS, LRA {lra} LU, true peak {peak} dBTP, {clamped} clamped, DC {dc[1]} / {dc[2]} dBFS")
for fault in faults: print(f"song-mix: FAIL: {fault}", file=sys.stderr)
sys.exit(1 if faults else 0)
PYTHON
echo "song-mix: all passed"
