#!/usr/bin/env bash
# The browser page: builds it with emscripten, then
#  - in Node, the WebAssembly engine renders the built-in song and three
#    generated songs, and must give exactly the floats of kettle-tool render;
#  - in headless chromium, with the page served on 127.0.0.1, the worklet in
#    an OfflineAudioContext must render the native floats bit for bit, and the
#    live page must play, show the time and the level, pause and take a
#    dropped song, with no console error. The screenshot is kept in
#    BUILD_DIR/web-test/kettle-page.png.
#  - the studio (studio.html): its editor on its own, then the page's builds
#    against kettle-tool build, edits heard as kettle-tool renders them, the
#    worklet's take-overs, solo, loop and jumps, the instrument panel and the
#    WAV, MIDI and program exports (BUILD_DIR/web-test/kettle-studio.png).
# Usage: scripts/tests/web.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
source "$source_dir/scripts/lib/caption.bash"
source "$source_dir/scripts/lib/web-build.bash"

build_web "$build" "$build/web-wasm" "$build/web"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/scripts/lib/generated-songs.py" "$work" 3
for source in "$work"/song*.toml; do
  "$build/kettle-tool" build "$source" -o "${source%.toml}.song" --samples-out "${source%.toml}.samples" 2>/dev/null
done

cd "$source_dir/web/test"
export KETTLE_WASM=$build/web/kettle.wasm KETTLE_SITE=$build/web KETTLE_TOOL=$build/kettle-tool \
       KETTLE_SONGS=$work KETTLE_ARTIFACTS=$build/web-test KETTLE_CAPTION=$caption
node --test engine.test.mjs
node --test browser.test.mjs
# The studio: its editor alone, then the page against kettle-tool.
KETTLE_EDITOR=$build/web/studio-editor.js node --test "$source_dir/web/studio-editor/test/editor.test.mjs"
KETTLE_SONG_DIR=$build/song node --test studio.test.mjs
# Figures only (nothing is judged by time): the engine's speed in Node and
# chromium against native, and how long an edit at bar 49 takes to be heard.
node speed.mjs | sed 's/^/web: /'
echo "web: the page plays the same floats as kettle-tool; the studio builds and plays its bytes"
