#!/usr/bin/env bash
# The song build is reproducible: the samples and the images come out the same
# on every run, equal the song built into kettle-tool, and survive a round
# trip through source. Usage: scripts/tests/song.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
tool=$build/kettle-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/kettle-samples" "$work/a/samples"
"$build/kettle-samples" "$work/b/samples"
for sample in kettle-ping.s8 breath.s8; do
  cmp "$work/a/samples/$sample" "$work/b/samples/$sample"
  cmp "$work/a/samples/$sample" "$build/song/samples/$sample"
done

"$tool" build song/song.toml --data-dir "$work/a" -o "$work/song1.bin" --samples-out "$work/samples1.bin"
"$tool" build song/song.toml --data-dir "$work/b" -o "$work/song2.bin" --samples-out "$work/samples2.bin"
"$tool" extract -o "$work/builtin.bin" --samples-out "$work/builtin-samples.bin"
cmp "$work/song1.bin" "$work/song2.bin"
cmp "$work/samples1.bin" "$work/samples2.bin"
cmp "$work/song1.bin" "$work/builtin.bin"
cmp "$work/samples1.bin" "$work/builtin-samples.bin"

"$tool" decompile --song "$work/song1.bin" --samples "$work/samples1.bin" -o "$work/source"
"$tool" build "$work/source/song.toml" -o "$work/song3.bin" --samples-out "$work/samples3.bin"
cmp "$work/song1.bin" "$work/song3.bin"
cmp "$work/samples1.bin" "$work/samples3.bin"
"$tool" check --song "$work/song3.bin" --samples "$work/samples3.bin" >/dev/null
echo "song build reproducible and round trip exact ($(sha256sum < "$work/song1.bin" | cut -c1-16))"
