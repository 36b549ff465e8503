#!/usr/bin/env bash
# The eight-lane loops (*/*Wide.cpp) are built for AVX2 inside
# files that otherwise hold ordinary code. Any inline function or template
# that such a file emits for the linker to share (a weak symbol) must be
# built for the baseline processor, or the linker may hand the AVX2 copy to
# code that runs on processors without it. Each file is compiled here
# without optimisation, where nothing is inlined and the most such symbols
# appear, and every weak symbol outside kettle::lanes8 (the eight-lane
# helpers, which no other file defines) is checked for AVX instructions.
# Usage: scripts/tests/wide-lanes.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

includes=()
for view in "$build"/layers/kettle_engine "$build"/layers/kettle_instrument "$build"/layers/kettle_master \
            "$build"/layers/kettle_units "$build"/layers/kettle_contracts "$build"/layers/kettle_format \
            "$build"/layers/kettle_dsp; do
  includes+=(-I "$view")
done

status=0
checked=0
for source in */*Wide.cpp; do
  object=$work/$(basename "$source" .cpp).o
  g++ -std=c++20 -O0 -ffp-contract=off "${includes[@]}" -c "$source" -o "$object"
  # Weak symbols (W, V) other than the eight-lane helpers.
  while read -r symbol; do
    checked=$((checked + 1))
    if objdump -d --no-show-raw-insn --disassemble="$symbol" "$object" | grep -qE '^\s+[0-9a-f]+:\s+v[a-z]'; then
      echo "$source: shared symbol $symbol is built with AVX instructions" >&2
      status=1
    fi
  done < <(nm "$object" | awk '$2 == "W" { print $3 }' | while read -r mangled; do
             case "$(echo "$mangled" | c++filt)" in kettle::lanes8::*) ;; *) echo "$mangled" ;; esac
           done)
done
if [ "$status" -eq 0 ]; then
  echo "wide lanes: $checked shared symbols of the AVX2 files, none built for AVX2"
fi
exit "$status"
