#!/usr/bin/env bash
# Runs song/TUTORIAL.md as a newcomer would: in an empty folder, every
# command of its sh blocks in order (play through SDL's disk driver, and a
# play --watch stopped after a few seconds, as the reader would stop it),
# and every change to the song its toml blocks show ("# mysong.toml,
# before:" / "# after:" replaces exactly one place; "# add to the end of
# mysong.toml:" appends), checking the song builds after each change.
#
# Usage: scripts/tests/tutorial.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
[ -x "$build/kettle-tool" ] || { echo "tutorial: $build/kettle-tool is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export PATH=$build:$PATH
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
python3 - "$source_dir/song/TUTORIAL.md" "$work" <<'PYTHON'
import os, re, subprocess, sys
tutorial, work = sys.argv[1], sys.argv[2]
text = open(tutorial).read()
steps = 0

def fail(message):
    print(f"tutorial: FAIL: {message}", file=sys.stderr)
    sys.exit(1)

def run(command):
    # play --watch runs until the reader stops it: stopped here after four
    # seconds, it must still have been running, without an error.
    watching = " play " in f" {command} " and "--watch" in command
    try:
        result = subprocess.run(command, shell=True, cwd=work, capture_output=True, text=True,
                                timeout=4 if watching else 120)
    except subprocess.TimeoutExpired as stopped:
        if not watching:
            fail(f"{command}: took more than two minutes")
        err = (stopped.stderr or b"").decode() if isinstance(stopped.stderr, bytes) else (stopped.stderr or "")
        if "error" in err:
            fail(f"{command}: {err}")
        return
    if watching:
        fail(f"{command}: ended by itself (exit {result.returncode}): {result.stderr}")
    if result.returncode != 0:
        fail(f"{command}: exit {result.returncode}: {result.stderr}")

def check_song():
    result = subprocess.run("kettle-tool check --song mysong.toml", shell=True, cwd=work, capture_output=True,
                            text=True)
    if result.returncode != 0:
        fail(f"after step {steps}, the song does not build: {result.stderr}")

for kind, body in re.findall(r"```(sh|toml)\n(.*?)```", text, re.S):
    steps += 1
    if kind == "sh":
        for command in body.strip().splitlines():
            print(f"tutorial: $ {command}")
            run(command)
        continue
    song = os.path.join(work, "mysong.toml")
    source = open(song).read()
    if body.startswith("# mysong.toml, before:\n"):
        before, after = body[len("# mysong.toml, before:\n"):].split("# after:\n")
        if source.count(before) != 1:
            fail(f"step {steps}: the text to change is in mysong.toml {source.count(before)} times: {before!r}")
        source = source.replace(before, after)
    elif body.startswith("# add to the end of mysong.toml:\n"):
        source += "\n" + body[len("# add to the end of mysong.toml:\n"):]
    else:
        continue
    open(song, "w").write(source)
    print(f"tutorial: changed mysong.toml (step {steps})")
    check_song()
print(f"tutorial: all {steps} steps done")
PYTHON
# The song is sixteen bars (its last note-offs fall on the downbeat after
# bar 16) and plays to its end without clipping.
bars=$("$build/kettle-tool" info --song "$work/mysong.toml" | grep -o "the last event is in bar [0-9]*" | grep -o "[0-9]*$")
[ "$bars" = 17 ] || { echo "tutorial: FAIL: the song's last event is in bar $bars, not on the downbeat after bar 16" >&2; exit 1; }
"$build/kettle-tool" render --song "$work/mysong.toml" -o "$work/check.wav" 2>"$work/render.err"
grep -q " 0 clamped values" "$work/render.err" || { echo "tutorial: FAIL: $(cat "$work/render.err")" >&2; exit 1; }
echo "tutorial: the song is 16 bars: $(cat "$work/render.err")"
echo "tutorial: all passed"
