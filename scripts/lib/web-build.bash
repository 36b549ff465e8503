# Builds the browser page with Debian's emscripten. Sourced; defines
#   build_web NATIVE_BUILD WASM_BUILD SITE
# which makes kettle-songc and kettle-samples in the native build folder
# NATIVE_BUILD (configured already), compiles the engine to WebAssembly in
# WASM_BUILD, and gathers the page and the module in SITE.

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
  cmake --build "$native" --target kettle-songc kettle-samples >/dev/null
  mkdir -p "$site"
  cmake -S "$source_dir" -B "$wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKETTLE_TESTS=OFF -DKETTLE_BENCH=OFF -DKETTLE_PLAYER=OFF \
    -DKETTLE_HOST_TOOLS="$(cd "$native" && pwd)" -DKETTLE_WEB_OUTPUT="$(cd "$site" && pwd)" >/dev/null
  cmake --build "$wasm"
  # The studio's editor, bundled from its locked npm packages.
  "$source_dir/web/studio-editor/build.sh" "$site"
}
