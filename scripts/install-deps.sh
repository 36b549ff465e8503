#!/usr/bin/env bash
# Installs the Debian packages kettle needs when they are missing. Safe to run
# again; does nothing when everything is there.
#   install-deps.sh          what building and playing need
#   install-deps.sh --web    also what the browser page needs (emscripten,
#                            and Debian's source of liblzma, which the studio
#                            compiles to WebAssembly to pack exported programs
#                            exactly as kettle-tool does)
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

# liblzma's source, as Debian ships it, for the studio's WebAssembly module.
# apt fetches it from the signed source index of this system's release into a
# private list, so the system's own apt sources stay as they are; apt checks
# every file against the index before it is unpacked.
lzma_source=/usr/local/src/kettle/xz-utils
if { [ "${1:-}" = "--web" ] || [ "${1:-}" = "--test" ]; } && [ ! -f "$lzma_source/src/liblzma/api/lzma.h" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "kettle: fetching liblzma's source into $lzma_source needs root" >&2
    exit 1
  fi
  . /etc/os-release
  apt_state=$(mktemp -d)
  mkdir -p "$apt_state/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main" \
    > "$apt_state/sources.list"
  apt_private=(-o "Dir::Etc::SourceList=$apt_state/sources.list" -o Dir::Etc::SourceParts=/nonexistent
               -o "Dir::State::Lists=$apt_state/lists")
  # apt downloads as its own user where it can.
  chown -R _apt "$apt_state" 2>/dev/null || true
  apt-get "${apt_private[@]}" update -qq
  (cd "$apt_state" && apt-get "${apt_private[@]}" source -qq xz-utils >/dev/null)
  mkdir -p "$(dirname "$lzma_source")"
  rm -rf "$lzma_source"
  mv "$apt_state"/xz-utils-*/ "$lzma_source"
  rm -rf "$apt_state"
fi

# The browser tests' npm packages, exactly as locked (puppeteer-core drives
# Debian's chromium and downloads no browser).
if [ "${1:-}" = "--test" ]; then
  npm ci --prefix "$(dirname "$0")/../web/test" --no-audit --no-fund --loglevel=error >/dev/null
fi
