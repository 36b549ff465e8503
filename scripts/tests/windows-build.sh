#!/usr/bin/env bash
# Cross-compiles the player as the 32-bit Windows program (mingw-w64, static,
# warning-free) and as a 64-bit one, and runs the 64-bit one under wine on a
# virtual X display: the window must appear with its caption, and closing it
# must end the process with exit code 0. Wine has no sound device here, so
# this runs the silent-player path.
#
# Usage: scripts/tests/windows-build.sh BUILD_DIR
# The Windows builds go to BUILD_DIR/windows-i686 and BUILD_DIR/windows-x86_64.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
source "$source_dir/scripts/lib/caption.bash"

fail() {
  echo "windows-build: FAIL: $*" >&2
  exit 1
}

# Configures and builds from scratch so that every file's warnings show.
build_windows() {
  local arch=$1 dir=$build/windows-$1
  command -v "$arch-w64-mingw32-g++" >/dev/null || fail "$arch-w64-mingw32-g++ is missing (scripts/install-deps.sh installs it)"
  cmake -S "$source_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-$arch.cmake" \
    -DKETTLE_TESTS=OFF -DKETTLE_BENCH=OFF >"$dir.configure.log" 2>&1 ||
    fail "$arch: configure failed: $(cat "$dir.configure.log")"
  cmake --build "$dir" --clean-first -j "$(nproc)" >"$dir.build.log" 2>&1 ||
    fail "$arch: build failed: $(cat "$dir.build.log")"
  # The song compiler's own warnings about the song (values a musician may
  # not mean) are reports on the music, not on the code.
  local warnings
  warnings=$(grep "warning:" "$dir.build.log" | grep -v "^$source_dir/song/song.toml:" || true)
  if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    fail "$arch: the build has warnings"
  fi
  [ -f "$dir/player/kettle.exe" ] || fail "$arch: no kettle.exe"
  # Statically linked: only system DLLs are imported.
  local dlls
  dlls=$("$arch-w64-mingw32-objdump" -p "$dir/player/kettle.exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | user32.dll | dsound.dll | msvcrt.dll) ;;
      *) fail "$arch: kettle.exe imports $dll" ;;
    esac
  done
  echo "windows-build: $arch: kettle.exe built warning-free, imports $dlls"
}

build_windows i686
"i686-w64-mingw32-objdump" -f "$build/windows-i686/player/kettle.exe" | grep -q "file format pei-i386" ||
  fail "i686: kettle.exe is not a 32-bit x86 program"
build_windows x86_64

# Run the 64-bit program under wine.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "windows-build: SKIP running under wine: no wine64 (Debian package wine64)"
  exit 0
fi
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver64 ] || wineserver=/usr/lib/wine/wineserver64
for command in Xvfb openbox wmctrl xdpyinfo; do
  command -v "$command" >/dev/null || fail "$command is missing (scripts/install-deps.sh installs it)"
done

source "$source_dir/scripts/lib/virtual-display.bash"
work=$(mktemp -d)
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  [ -z "$wineserver" ] || WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEARCH=win64
# No .NET or browser engine installers in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
start_virtual_display "$work" || fail "no virtual display"
echo "windows-build: X server on $DISPLAY with openbox; preparing a wine prefix"
timeout 300 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 ||
  fail "wineboot failed: $(tail -n 20 "$work/wineboot.log")"
timeout 60 "$wineserver" -w 2>/dev/null || true

# run_under_wine NAME PROGRAM CAPTION [ARGUMENTS...]: the program's window
# must appear with CAPTION, the program must keep running until the window
# is closed, and closing it must end it with exit code 0.
run_under_wine() {
  local name=$1 program=$2 title=$3
  shift 3
  "$wine" "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  player_pid=$!
  local id
  id=$(wait_for_window "$title" "$player_pid" 60)
  [ -n "$id" ] || fail "$name: no window titled '$title' appeared under wine: $(grep -v '^ALSA' "$work/$name.err" | tail -n 20)"
  echo "windows-build: $name: the window is up under wine"
  sleep 2
  kill -0 "$player_pid" 2>/dev/null || fail "$name: the program ended before its window was closed"
  wmctrl -i -c "$id"
  wait_for_exit "$player_pid" 10 || fail "$name: the program still runs ten seconds after its window was closed"
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" = 0 ] || fail "$name: the program exited with code $status under wine"
  echo "windows-build: $name: closing the window ended the program with exit code 0"
}

run_under_wine kettle "$build/windows-x86_64/player/kettle.exe" "$caption" ignored arguments

# A song as a Windows program of its own: export-player puts a generated song
# (the player tests' fixture) into the exportable players this build made.
# What each carries, read back from its file, must be the song's images; the
# 64-bit one must run under wine with its own caption and end on close.
tool=$build/kettle-tool
reader=$build/kettle-read-payload
dump_fixture=$build/player/kettle-dump-fixture-song
for program in "$tool" "$reader" "$dump_fixture"; do
  [ -x "$program" ] || fail "$program is missing (build $build with KETTLE_TESTS=ON first)"
done
exported_caption="FIXTURE FOR WINDOWS - KETTLE-TOOL EXPORT-PLAYER"
"$dump_fixture" "$work/fixture.song" "$work/fixture.samples"
for arch in i686 x86_64; do
  exported=$work/fixture-$arch.exe
  "$tool" export-player --target "windows-$arch" --song "$work/fixture.song" --samples "$work/fixture.samples" \
    --caption "$exported_caption" -o "$exported" 2>"$work/export.err" ||
    fail "export-player --target windows-$arch failed: $(cat "$work/export.err")"
  "$arch-w64-mingw32-objdump" -h "$exported" | grep -q " \.song " || fail "$arch: the program lists no .song section"
  "$reader" "$exported" "$work/back.song" "$work/back.samples" "$work/back.caption" ||
    fail "$arch: the song cannot be read back from the program"
  cmp -s "$work/back.song" "$work/fixture.song" || fail "$arch: the program carries another song image"
  cmp -s "$work/back.samples" "$work/fixture.samples" || fail "$arch: the program carries another sample image"
  [ "$(cat "$work/back.caption")" = "$exported_caption" ] || fail "$arch: the program carries another caption"
  echo "windows-build: $arch: export-player wrote $(stat -c %s "$exported") bytes carrying the song's images"
done

run_under_wine exported "$work/fixture-x86_64.exe" "$exported_caption"
echo "windows-build: all passed"
