#!/usr/bin/env bash
# Builds the browser page (the engine as WebAssembly, its worklet and page)
# into build/web/ and serves it on http://127.0.0.1:8000 until Ctrl-C.
#   web.sh               build, then serve
#   web.sh --build-only  build into build/web/ and exit
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=no
case "${1:-}" in
  "") ;;
  --build-only) build_only=yes ;;
  -h|--help)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
  *)
    echo "web.sh: unknown option '$1' (try --help)" >&2
    exit 2 ;;
esac

./scripts/install-deps.sh --web
source scripts/lib/web-build.bash
native=build/release
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKETTLE_TESTS=OFF -DKETTLE_BENCH=OFF >/dev/null
build_web "$native" build/web-wasm build/web
echo "kettle: the page is in build/web/"
[ "$build_only" = yes ] && exit 0

echo "kettle: serving the page on http://127.0.0.1:8000 (Ctrl-C to stop)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web
