#!/usr/bin/env bash
# Installs the Debian packages kettle needs when they are missing. Safe to run
# again; does nothing when everything is there.
#   install-deps.sh          what building and playing need
#   install-deps.sh --web    also what the browser page needs (emscripten)
#   install-deps.sh --test   also what the tests need (sanitizers, fuzzing,
#                            the X server and the sound server for the
#                            player's end-to-end and load tests,
#                            the Windows cross-compilers and wine, the
#                            programs that write the MIDI files import-midi
#                            is tested on (lilypond, abc2midi, mido), the LV2
#                            host library, tools and jalv on a JACK server for
#                            the plugin's tests, and for the page emscripten,
#                            chromium, Node.js and the npm packages of
#                            web/test)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libtomlplusplus-dev
  libsndfile1-dev libsamplerate0-dev libebur128-dev liblzma-dev
  libsdl2-dev
  lv2-dev
)
if [ "${1:-}" = "--web" ] || [ "${1:-}" = "--test" ]; then
  packages+=(emscripten python3)
fi
if [ "${1:-}" = "--test" ]; then
  packages+=(chromium)
  # Node.js from Debian, unless a node with its npm is there already.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev python3 python3-mido python3-numpy python3-scipy
    lilypond abcmidi
    ffmpeg
    clang libclang-rt-14-dev
    xvfb openbox wmctrl x11-utils xdotool
    pulseaudio pulseaudio-utils
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
    liblilv-dev lilv-utils jalv jackd2
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "kettle: these Debian packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "kettle: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' npm packages, exactly as locked (puppeteer-core drives
# Debian's chromium and downloads no browser).
if [ "${1:-}" = "--test" ]; then
  npm ci --prefix "$(dirname "$0")/../web/test" --no-audit --no-fund --loglevel=error >/dev/null
fi
