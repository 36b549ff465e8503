#!/usr/bin/env bash
# Builds kettle and plays the song in its window. On a machine with no display
# or no sound device it says so and renders the song to kettle.wav instead.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKETTLE_TESTS=OFF -DKETTLE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kettle kettle-tool

have_display=no
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then have_display=yes; fi
have_sound=no
runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
if [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ] || [ -n "${PULSE_SERVER:-}" ] ||
   ls /dev/snd/pcmC*D*p >/dev/null 2>&1; then
  have_sound=yes
fi

if [ "$have_display" = yes ] && [ "$have_sound" = yes ]; then
  echo "kettle: playing; close the window to stop"
  exec "$build/player/kettle"
fi

reason="no display"
[ "$have_display" = yes ] && reason="no sound device"
[ "$have_display" = no ] && [ "$have_sound" = no ] && reason="no display and no sound device"
echo "kettle: $reason here, so the song is rendered to kettle.wav instead"
"$build/kettle-tool" render -o kettle.wav
echo "kettle: wrote kettle.wav"
