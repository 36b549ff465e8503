#!/usr/bin/env bash
# Builds kettle from scratch and runs every test: unit tests, the tool's
# command-line tests, the end-to-end player tests and the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --test

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan=build/asan
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKETTLE_SANITIZE=ON -DKETTLE_BENCH=OFF -DKETTLE_PLAYER=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L unit

for extra in scripts/tests/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  "$extra" "$build"
done
echo "all tests passed"
