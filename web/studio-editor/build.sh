#!/usr/bin/env bash
# Builds the studio's song editor into one ES module:
#   web/studio-editor/build.sh OUTDIR
# writes OUTDIR/studio-editor.js and OUTDIR/studio-editor.LICENSES.txt (the
# licences of the packages bundled into it). Installs the npm packages exactly
# as package-lock.json has them when node_modules is missing or older than
# the lock. Quiet on success; exits non-zero on any failure.
set -euo pipefail

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$here"

# npm writes node_modules/.package-lock.json at the end of an install, so an
# interrupted install is redone too.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! npm ci --no-audit --no-fund --loglevel=error >"$log" 2>&1; then
    cat "$log" >&2
    echo "$0: npm ci failed" >&2
    exit 1
  fi
  touch "$stamp"
fi

meta=$(mktemp)
trap 'rm -f "$meta" ${log:+"$log"}' EXIT
node_modules/.bin/esbuild editor.mjs \
  --bundle --format=esm --minify --target=es2020 \
  --legal-comments=none --log-level=warning \
  --banner:js='/* kettle studio editor; licences of the bundled packages: studio-editor.LICENSES.txt */' \
  --metafile="$meta" \
  --outfile="$out/studio-editor.js"

# The licence of every package that has a file in the bundle, as esbuild's
# metafile lists them.
node --input-type=module - "$meta" "$out/studio-editor.LICENSES.txt" <<'EOF'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [metaPath, outPath] = process.argv.slice(2);
const meta = JSON.parse(readFileSync(metaPath, 'utf8'));
const packages = new Set();
for (const input of Object.keys(meta.inputs)) {
  const match = /(?:^|\/)node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input);
  if (match) packages.add(match[1]);
}
if (packages.size === 0) throw new Error('no bundled packages found in the metafile');

const sections = [
  'Licences of the packages bundled into studio-editor.js.',
];
for (const name of [...packages].sort()) {
  const dir = path.join('node_modules', name);
  const { version, license } = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const file = readdirSync(dir).find((f) => /^licen[cs]e(\.(md|txt))?$/i.test(f));
  if (!file) throw new Error(`${name}: no licence file in ${dir}`);
  const text = readFileSync(path.join(dir, file), 'utf8').trim();
  sections.push(`${'='.repeat(72)}\n${name} ${version} (${license})\n${'='.repeat(72)}\n\n${text}`);
}
writeFileSync(outPath, sections.join('\n\n') + '\n');
EOF
