# Builds the browser page with Debian's emscripten. Sourced; defines
#   build_web NATIVE_BUILD WASM_BUILD SITE
# which makes kettle-songc and kettle-samples in the native build folder
# NATIVE_BUILD (configured already), with the exportable players it builds,
# compiles the engine and the studio's song language to WebAssembly in
# WASM_BUILD, and gathers the page, the modules and the players in SITE.

build_web() {
  local native=$1 wasm=$2 site=$3
  local source_dir
  source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  # emcc's JavaScript steps need Debian's acorn, which a node from outside
  # Debian does not look for by itself.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  local toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
  if [ ! -f "$toolchain" ]; then
    echo "kettle: emscripten is missing (scripts/install-deps.sh --web installs it)" >&2
    return 1
  fi
  # The exportable players this machine builds, which the studio fills with
  # a song as export-player does.
  local players
  players=$(cmake --build "$native" --target help 2>/dev/null | sed -n 's#^.*/CMakeFiles/\(kettle_player_[a-z0-9_-]*\): phony$#\1#p' | sort -u)
  # shellcheck disable=SC2086
  cmake --build "$native" --target kettle-songc kettle-samples $players >/dev/null
  mkdir -p "$site"
  local player target
  for player in "$native"/players/*/kettle-player "$native"/players/*/kettle-player.exe; do
    [ -f "$player" ] || continue
    target=$(basename "$(dirname "$player")")
    mkdir -p "$site/players/$target"
    cp "$player" "$site/players/$target/"
  done
  cmake -S "$source_dir" -B "$wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKETTLE_TESTS=OFF -DKETTLE_BENCH=OFF -DKETTLE_PLAYER=OFF \
    -DKETTLE_HOST_TOOLS="$(cd "$native" && pwd)" -DKETTLE_WEB_OUTPUT="$(cd "$site" && pwd)" >/dev/null
  cmake --build "$wasm"
  # The studio's editor, bundled from its locked npm packages.
  "$source_dir/web/studio-editor/build.sh" "$site"
}
