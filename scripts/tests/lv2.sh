#!/usr/bin/env bash
# The LV2 plugin as Debian's own LV2 tools see it: lv2ls and lv2info list it
# with its ports, and jalv runs it headless on a JACK server with a dummy
# driver, with a session that names song/song.toml, played by a MIDI
# sequencer client and recorded: the recording must not be silent, and
# nothing may be logged as an error.
# Usage: scripts/tests/lv2.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
bundle_dir=$(cd "$build" && pwd)/plugins
if [ ! -f "$bundle_dir/kettle.lv2/manifest.ttl" ]; then
  echo "lv2.sh: $bundle_dir/kettle.lv2 was not built (is lv2-dev installed?)" >&2
  exit 1
fi
# The system's LV2 folder too, for the core vocabulary (plugin classes).
export LV2_PATH="$bundle_dir:/usr/lib/lv2"
work=$(mktemp -d)
jack_pid=
cleanup() {
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

lv2ls | grep -qx 'urn:kettle:lv2' || { echo "lv2.sh: lv2ls does not list kettle" >&2; exit 1; }
lv2info urn:kettle:lv2 >"$work/info.txt"
for expected in 'Class: *Instrument' 'Has latency: *yes, reported by port 3' 'Symbol: *control' \
                'Symbol: *out_l' 'Symbol: *out_r' 'Symbol: *latency' 'worker#schedule'; do
  grep -q "$expected" "$work/info.txt" || { echo "lv2.sh: lv2info shows no '$expected'" >&2; cat "$work/info.txt" >&2; exit 1; }
done

# A JACK server of our own (a name no one else uses) with the dummy driver.
export JACK_DEFAULT_SERVER="kettle-lv2-test-$$"
jackd --no-realtime -d dummy -r 44100 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "lv2.sh: the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

# A session that names only the song file (a source, compiled when jalv
# restores it, with the built-in samples from the bundle).
mkdir "$work/session"
cp song/song.toml "$work/session/song.toml"
cat >"$work/session/manifest.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <urn:kettle:lv2> ; rdfs:seeAlso <state.ttl> .
TTL
cat >"$work/session/state.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <urn:kettle:lv2> ;
   state:state [ <urn:kettle:lv2#song> <song.toml> ] .
TTL

# jalv runs while its standard input stays open: four seconds here.
(sleep 4) | jalv -t -l "$work/session" -n kettle urn:kettle:lv2 >"$work/jalv.out" 2>&1 &
jalv_pid=$!
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^kettle:out_l$' && break; sleep 0.1; done
jack_midiseq seq 44100 0 60 22050 22050 67 11025 >/dev/null 2>&1 &
seq_pid=$!
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^seq:out$' && break; sleep 0.1; done
jack_connect seq:out kettle:control
jack_rec -f "$work/heard.wav" -d 2 -b 16 kettle:out_l kettle:out_r >/dev/null 2>&1
kill "$seq_pid" 2>/dev/null || true
wait "$seq_pid" 2>/dev/null || true
wait "$jalv_pid" || { echo "lv2.sh: jalv failed" >&2; cat "$work/jalv.out" >&2; exit 1; }
if grep -qi 'error' "$work/jalv.out"; then
  echo "lv2.sh: jalv reported errors:" >&2; cat "$work/jalv.out" >&2; exit 1
fi
grep -q "playing $work/session/song.toml" "$work/jalv.out" ||
  { echo "lv2.sh: jalv did not restore the session's song" >&2; cat "$work/jalv.out" >&2; exit 1; }
/usr/bin/python3 - "$work/heard.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
values = struct.unpack("<%dh" % (len(frames) // 2), frames)
peak = max((abs(v) for v in values), default=0)
if peak < 100:
    sys.exit("lv2.sh: jalv played the MIDI but the recording is silent (peak %d)" % peak)
print("lv2.sh: lv2ls, lv2info and jalv see kettle; %d frames recorded, peak %d" % (len(values) // 2, peak))
PY
