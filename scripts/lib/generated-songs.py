#!/usr/bin/env python3
# Writes COUNT dense, random song sources (songN.toml) and their two sample
# files into FOLDER. Between them the songs use every oscillator, filter, LFO
# waveform, modulation source and destination and effect kind, with bends and
# controller ramps; song N is the same on every run. CHORD_SONGS more songs
# (default none) play chords of up to sixteen notes on every channel, with
# empty filter slots among the filters, so that every voice of every
# instrument sounds at once.
#   generated-songs.py FOLDER COUNT [CHORD_SONGS]
import math, random, sys
work, count = sys.argv[1], int(sys.argv[2])
chordSongs = int(sys.argv[3]) if len(sys.argv) > 3 else 0
oscillators = ["saw", "pulse", "bounce", "parabolic-sine", "band-noise", "click", "pluck", "sample", "high-noise"]
filters = ["lowpass", "bandpass", "highpass", "notch"]
waveforms = ["sine", "saw", "triangle", "square", "sample-hold", "smooth-random", "unipolar-sine",
             "unipolar-saw", "unipolar-triangle", "random-per-voice"]
sources = ["key", "amp-envelope", "filter-envelope", "lfo1", "lfo2", "velocity", "pitch-bend", "mod-wheel",
           "lfo1-by-wheel", "lfo2-by-wheel"]
destinations = ["pitch", "pitch1", "pitch2", "pitch3", "shape1", "shape2", "shape3", "cutoff1", "cutoff2", "pan"]
effects = ["delay", "mod-delay", "envelope-filter", "clipper"]
names = "C D E F G A B".split()
for n in range(count + chordSongs):
    chords = n >= count
    r = random.Random(n)
    u = lambda a, b: round(r.uniform(a, b), 4)
    lines = ["[song]", f"tempo = {r.choice([90, 100, 120, 140])}", "", "[master]",
             f"reverbTime = {u(0.2, 0.9)}", f"reverbDamping = {u(0.1, 0.9)}"]
    for slot in range(4):
        lines += [f"[master.fx{slot}]", f'kind = "{effects[(slot + n) % 4]}"', f"param1 = {u(0, 1)}",
                  f"param2 = {u(0, 1)}", f"return = {u(0.3, 1)}", f"toReverb = {u(0, 0.8)}"]
    for ch in range(15):
        mods = ", ".join(
            f'{{ source = "{sources[(ch + i + n) % 10]}", destination = "{destinations[(ch * 2 + i) % 10]}", '
            f"amount = {u(-0.05, 0.05)} }}" for i in range(r.randrange(2, 8)))
        # The instrument's own keys, its mod slots among them, come before its sub-tables.
        lines += ["", "[[instrument]]", f"channel = {ch}", f"fxBus = {r.randrange(-1, 4)}",
                  f"fxSend = {u(0, 1)}", f"reverbSend = {u(0, 1)}", f"pan = {u(0, 1)}",
                  f"outputGain = {u(0.3, 1.5)}", f"parallelFilters = {r.choice(['true', 'false'])}",
                  f"mod = [{mods}]"]
        for k in range(1, 4):
            kind = oscillators[(ch * 3 + k + n) % 9]
            lines += [f"[instrument.osc{k}]", f'kind = "{kind}"', f"shape = {u(0, 1)}", f"level = {u(0.1, 0.6)}",
                      f"detune = {u(-20, 20)}", f"transpose = {r.choice([0, 0, 0.09375, -0.09375])}"]
        for j in range(1, 3):
            kind = filters[(ch + j + n) % 4]
            if chords and r.random() < 0.2:
                kind = "none"
            lines += [f"[instrument.filter{j}]", f'kind = "{kind}"', f"cutoff = {u(0.2, 0.9)}",
                      f"resonance = {u(0, 1.5)}", f"envAmount = {u(-0.3, 0.3)}"]
        for env in ["ampEnvelope", "filterEnvelope"]:
            lines += [f"[instrument.{env}]", f"attack = {u(0.3, 1)}", f"decay = {u(0.2, 0.9)}",
                      f"sustain = {u(0.5, 1)}", f"release = {u(0.3, 0.9)}", f"velocitySense = {u(0, 1)}",
                      f"releaseAfterAttack = {r.choice(['true', 'false', 'false'])}",
                      f"timedGate = {r.choice(['true', 'false', 'false'])}"]
        for l in (1, 2):
            lines += [f"[instrument.lfo{l}]", f'waveform = "{waveforms[(ch * 2 + l + n) % 10]}"', f"rate = {u(0.05, 2)}"]
    for ch in range(15):
        if chords:
            keys = [f"{name}{octave}" for octave in range(2, 6) for name in names]
            notes = " ".join(",".join(r.sample(keys, r.randrange(4, 17))) + f":{r.choice(['1/2', '1', '2'])}"
                             f"@{r.randrange(30, 127)}" for _ in range(12))
        else:
            notes = " ".join(f"{r.choice(names)}{r.randrange(2, 6)}:{r.choice(['1/4', '1/2', '1'])}@{r.randrange(30, 127)}"
                             for _ in range(48))
        lines += ["", "[[track]]", f"channel = {ch}", f'notes = "{notes}"',
                  f'bends = "b=0 r:4 b>{u(-2, 2)}:4 r:8 b>0:2"', f'controllers = "cc1=0 cc1>127:8 cc7=100 r:8 cc7>40:8"']
    lines += ["", "[samples]", 'files = ["a.s8", "b.s8"]']
    open(f"{work}/song{n}.toml", "w").write("\n".join(lines) + "\n")
open(f"{work}/a.s8", "wb").write(bytes(int(100 * math.sin(i / 7)) & 0xFF for i in range(3000)))
open(f"{work}/b.s8", "wb").write(bytes((i * 37 % 200 - 100) & 0xFF for i in range(2000)))
