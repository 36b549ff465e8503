#!/usr/bin/python3
"""Measures a song's mix section by section, as a listener would hear it.

    scripts/mix-report.py --song song/song.toml --data-dir build/release/song \
        --sections "intro:1-9,A:9-25,B:25-41" [--kick kick] [--tool PATH]

Renders the song with kettle-tool (each section from --from to --to, so it
sounds exactly as it does in the whole song) and prints, per section, its
loudness (LUFS, ITU-R BS.1770 gating), the left/right correlation, the share
of its energy in six frequency bands and how much the effects and the reverb
add (the level of the difference between the mix and the mix with every
effect return and reverb send at its floor). Then, for the whole song: the
integrated loudness, the loudness range (EBU Tech 3342), the true peak (4×
oversampled), the clamped PCM values and, with --kick, the share of the
soloed kick's energy between 40 and 150 Hz, and the DC of each channel.

With --audibility it also renders every section's stems (render --stems)
and prints two tables, one row per instrument and one column per section:

- audible: the share of the instrument's energy in the time-frequency cells
  (an STFT of each channel, 2048-sample windows, hop 512) where the
  instrument is at least as loud as the rest of the mix (the mix minus the
  instrument's stem). A part whose energy all lies under louder parts reads
  0 %, a part alone in its band 100 %;
- LU vs mix: the instrument's integrated loudness less the mix's in that
  section.

A cell reads "-" where the instrument starts no note in the section (its
tail from an earlier one is still in the rest of the mix): the notes are
read from kettle-tool export-midi. Values under --min-audible or more than
--max-under LU under the mix are marked with "!".

A stem is the part played alone, through its effects alone. Where parts
share an effect that reacts to its input (the clipper's gain rides the sum
it is fed), a part alone is louder there than it is in the mix; with
--in-context the part is instead the mix less the mix with that part muted,
what it really adds to that mix.

Needs numpy and scipy (Debian: python3-numpy python3-scipy).
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

RATE = 44100
PCM_GAIN = 30000.0
BANDS = [(0, 40), (40, 150), (150, 500), (500, 2000), (2000, 8000), (8000, 22050)]


def render(tool, song, data_dir, out, extra):
    cmd = [tool, "render", "--song", song, "--format", "f32", "-o", out] + extra
    if data_dir:
        cmd += ["--data-dir", data_dir]
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"mix-report: {' '.join(cmd)} failed:\n{result.stderr}")
    frames = np.fromfile(out, dtype="<f4").astype(np.float64)
    return frames.reshape(-1, 2)


def file_scale(x):
    """The render as the 16-bit file has it: 1.0 is 30000, full scale 32768."""
    return x * (PCM_GAIN / 32768.0)


def k_weighted(x):
    """The BS.1770 K-weighting at 44.1 kHz: a +4 dB high shelf from about
    1.5 kHz and a high-pass at 38 Hz, as two biquads (a 997 Hz sine at full
    scale in one channel reads -3.05 LUFS against the nominal -3.01)."""
    f0, gain_db, q = 1500.0, 4.0, 1 / np.sqrt(2)
    a = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * f0 / RATE
    alpha = np.sin(w0) / (2 * q)
    cw, sa = np.cos(w0), 2 * np.sqrt(a) * alpha
    b1 = [a * ((a + 1) + (a - 1) * cw + sa), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sa)]
    a1 = [(a + 1) - (a - 1) * cw + sa, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sa]
    f0, q = 38.0, 0.5
    w0 = 2 * np.pi * f0 / RATE
    alpha = np.sin(w0) / (2 * q)
    cw = np.cos(w0)
    b2 = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    a2 = [1 + alpha, -2 * cw, 1 - alpha]
    y = signal.lfilter(b1, a1, x, axis=0)
    return signal.lfilter(b2, a2, y, axis=0)


def block_powers(weighted, length, hop):
    n = int(length * RATE)
    step = int(hop * RATE)
    powers = []
    for start in range(0, max(len(weighted) - n, 0) + 1, step):
        block = weighted[start:start + n]
        powers.append(np.sum(np.mean(block ** 2, axis=0)))
    return np.array(powers)


def loudness(power):
    return -0.691 + 10 * np.log10(np.maximum(power, 1e-20))


def integrated(x):
    powers = block_powers(k_weighted(x), 0.4, 0.1)
    if len(powers) == 0:
        return float("-inf")
    powers = powers[loudness(powers) > -70]
    if len(powers) == 0:
        return float("-inf")
    relative = loudness(np.mean(powers)) - 10
    gated = powers[loudness(powers) > relative]
    return float(loudness(np.mean(gated)))


def loudness_range(x):
    powers = block_powers(k_weighted(x), 3.0, 0.1)
    powers = powers[loudness(powers) > -70]
    relative = loudness(np.mean(powers)) - 20
    short_term = loudness(powers[loudness(powers) > relative])
    return float(np.percentile(short_term, 95) - np.percentile(short_term, 10))


def true_peak(x):
    up = signal.resample_poly(x, 4, 1, axis=0)
    return 20 * np.log10(max(np.max(np.abs(up)), 1e-20))


def clamped(x):
    """Counted on the engine's floats, before the 16-bit conversion."""
    scaled = np.rint(x * PCM_GAIN)
    return int(np.sum(np.abs(scaled) > 32767))


def band_shares(x):
    mono = x.mean(axis=1)
    freqs, psd = signal.welch(mono, RATE, nperseg=8192)
    total = np.sum(psd)
    return [float(np.sum(psd[(freqs >= lo) & (freqs < hi)]) / total) for lo, hi in BANDS]


def correlation(x):
    left, right = x[:, 0], x[:, 1]
    denominator = np.sqrt(np.sum(left ** 2) * np.sum(right ** 2))
    return float(np.sum(left * right) / denominator) if denominator > 0 else 1.0


def difference_db(full, other):
    n = min(len(full), len(other))
    noise = np.sum((full[:n] - other[:n]) ** 2)
    return 10 * np.log10(max(noise, 1e-30) / max(np.sum(full[:n] ** 2), 1e-30))


def dry_variant(source, folder):
    """The source with every effect return, effect-to-reverb and reverb send at 0."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"^(\s*(?:return|toReverb|reverbSend)\s*=\s*)[-0-9.e]+", r"\g<1>0", text, flags=re.M)
    # An instrument without a reverbSend line sends at the default: give it one.
    parts = re.split(r"^(?=\[)", text, flags=re.M)
    for i, part in enumerate(parts):
        if part.startswith("[[instrument]]") and not re.search(r"^reverbSend\s*=", part, flags=re.M):
            parts[i] = part.replace("[[instrument]]\n", "[[instrument]]\nreverbSend = 0\n", 1)
    text = "".join(parts)
    path = os.path.join(folder, os.path.basename(source))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def dc_dbfs(x):
    """The mean of each channel, in dB of full scale (the 16-bit file's)."""
    return [20 * np.log10(max(abs(float(np.mean(x[:, c]))), 1e-12)) for c in range(x.shape[1])]


def read_vlq(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos


def note_on_bars(midi_path):
    """{channel: set of bars (from 1) in which the channel starts a note},
    read from a Standard MIDI File with the song's bars (export-midi)."""
    with open(midi_path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        sys.exit(f"mix-report: {midi_path} is not a MIDI file")
    division = int.from_bytes(data[12:14], "big")
    bar_ticks = 4 * division
    bars = {}
    pos = 8 + int.from_bytes(data[4:8], "big")
    first_signature = True
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "big")
        pos += 8
        end = pos + size
        if chunk != b"MTrk":
            pos = end
            continue
        tick, status = 0, 0
        while pos < end:
            delta, pos = read_vlq(data, pos)
            tick += delta
            if data[pos] & 0x80:
                status = data[pos]
                pos += 1
            if status == 0xFF:
                kind = data[pos]
                length, pos = read_vlq(data, pos + 1)
                if kind == 0x58 and first_signature:
                    bar_ticks = data[pos] * 4 * division // (1 << data[pos + 1])
                    first_signature = False
                pos += length
            elif status in (0xF0, 0xF7):
                length, pos = read_vlq(data, pos)
                pos += length
            elif status & 0xF0 in (0xC0, 0xD0):
                pos += 1
            else:
                if status & 0xF0 == 0x90 and data[pos + 1] > 0:
                    bars.setdefault(status & 0x0F, []).append(tick)
                pos += 2
        pos = end
    return {channel: {t // bar_ticks + 1 for t in ticks} for channel, ticks in bars.items()}


def stft_channels(x, size=2048, hop=512):
    """The STFT of each channel of x, a list (the cells of the measure)."""
    return [signal.stft(x[:, c], RATE, nperseg=size, noverlap=size - hop)[2] for c in range(x.shape[1])]


def audible_share(stem_cells, mix_cells):
    """The share of the stem's energy in the STFT cells (of each channel)
    where its magnitude is at least that of the rest of the mix, the mix
    less the stem (the STFT is linear: the rest's cells are the mix's less
    the stem's); None for a silent stem."""
    total = masked = 0.0
    for s, m in zip(stem_cells, mix_cells):
        energy = np.abs(s) ** 2
        total += float(np.sum(energy))
        masked += float(np.sum(energy[np.abs(s) >= np.abs(m - s)]))
    return masked / total if total > 1e-12 else None


def stem_tables(args, sections, folder, out):
    """Renders each section's stems and prints the audibility and the
    loudness against the mix of every instrument in every section."""
    midi = os.path.join(folder, "song.mid")
    cmd = [args.tool, "export-midi", "--song", args.song, "-o", midi]
    if args.data_dir:
        cmd += ["--data-dir", args.data_dir]
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"mix-report: {' '.join(cmd)} failed:\n{result.stderr}")
    playing = note_on_bars(midi)

    audible, relative, names = {}, {}, {}
    for name, start, end in sections:
        stems = os.path.join(folder, f"stems-{name}")
        mix = file_scale(render(args.tool, args.song, args.data_dir, out,
                                ["--from", start, "--to", end, "--stems", stems]))
        mix_lufs = integrated(mix)
        mix_cells = stft_channels(mix)
        bars = set(range(int(start), int(end)))
        for path in sorted(glob.glob(os.path.join(stems, "*.f32"))):
            label = os.path.basename(path)[:-4]
            channel = int(label.split("-")[0])
            names[channel] = label.split("-", 1)[1]
            if not bars & playing.get(channel, set()):
                continue
            stem = file_scale(np.fromfile(path, dtype="<f4").astype(np.float64).reshape(-1, 2))
            if args.in_context:
                # What the part adds to this mix: the mix less the mix
                # without it, shared effects and all.
                muted = file_scale(render(args.tool, args.song, args.data_dir, out,
                                          ["--from", start, "--to", end, "--mute", str(channel)]))
                stem = mix - muted[:len(mix)] if len(muted) >= len(mix) else None
                if stem is None:
                    sys.exit(f"mix-report: the mix without channel {channel} is shorter than the mix")
            if len(stem) != len(mix):
                sys.exit(f"mix-report: {path} has {len(stem)} frames, the mix {len(mix)}")
            audible[channel, name] = audible_share(stft_channels(stem), mix_cells)
            relative[channel, name] = integrated(stem) - mix_lufs

    def table(title, values, fmt, buried):
        print(f"\n{title}")
        print(f"{'':<10} " + " ".join(f"{name:>8}" for name, _, _ in sections))
        for channel in sorted(names):
            if not any((channel, name) in values for name, _, _ in sections):
                continue
            cells = []
            for name, _, _ in sections:
                value = values.get((channel, name))
                if value is None or not np.isfinite(value):
                    cells.append(f"{'-':>8}")
                else:
                    cells.append(f"{fmt(value):>7}{'!' if buried(value) else ' '}")
            print(f"{names[channel]:<10} " + " ".join(cells))

    table("audible: share of each part's energy where it is at least as loud as the rest",
          audible, lambda v: f"{100 * v:.0f}%", lambda v: 100 * v < args.min_audible)
    table("LU vs mix: each part's integrated loudness less the mix's",
          relative, lambda v: f"{v:+.1f}", lambda v: v < -args.max_under)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--song", required=True)
    parser.add_argument("--data-dir")
    parser.add_argument("--sections", required=True, help="name:FROM-TO,... in bars (TO not included)")
    parser.add_argument("--kick", help="the kick's instrument name or channel")
    parser.add_argument("--tool", default="build/release/kettle-tool")
    parser.add_argument("--audibility", action="store_true",
                        help="also render each section's stems: audibility and loudness against the mix")
    parser.add_argument("--in-context", action="store_true",
                        help="with --audibility: take each part as the mix less the mix with the part "
                             "muted, instead of its stem played alone (differs where parts share a "
                             "clipper or compressor); one more render per part and section")
    parser.add_argument("--min-audible", type=float, default=25.0,
                        help="mark parts less audible than this (percent); default 25")
    parser.add_argument("--max-under", type=float, default=15.0,
                        help="mark parts more than this many LU under the mix; default 15")
    args = parser.parse_args()

    sections = []
    for item in args.sections.split(","):
        name, span = item.split(":")
        start, end = span.split("-")
        sections.append((name, start, end))

    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "render.f32")
        whole = render(args.tool, args.song, args.data_dir, out, [])
        source_dir = os.path.dirname(os.path.abspath(args.song))
        data_dir = args.data_dir or source_dir
        dry_song = dry_variant(args.song, folder)
        # The dry copy lives elsewhere: its samples come from the data folder
        # or the source's own folder.
        dry_data = data_dir if args.data_dir else source_dir

        print(f"{'section':<10} {'bars':>7} {'LUFS':>6} {'corr':>5} {'fx dB':>6}  "
              + " ".join(f"{f'{lo}-{hi}':>9}" for lo, hi in BANDS))
        for name, start, end in sections:
            part = file_scale(render(args.tool, args.song, args.data_dir, out, ["--from", start, "--to", end]))
            dry = file_scale(render(args.tool, dry_song, dry_data, out, ["--from", start, "--to", end]))
            shares = band_shares(part)
            print(f"{name:<10} {start + '-' + end:>7} {integrated(part):6.1f} {correlation(part):5.2f} "
                  f"{difference_db(part, dry):6.1f}  " + " ".join(f"{100 * s:8.1f}%" for s in shares))

        pcm = file_scale(whole)
        print(f"\nwhole song: {len(whole) / RATE:.1f} s, integrated {integrated(pcm):.1f} LUFS, "
              f"loudness range {loudness_range(pcm):.1f} LU, true peak {true_peak(pcm):.2f} dBTP, "
              f"float peak {np.max(np.abs(whole)):.3f}, {clamped(whole)} clamped values")
        left, right = dc_dbfs(pcm)
        print(f"DC: left {left:.1f} dBFS, right {right:.1f} dBFS")
        if args.kick:
            kick = render(args.tool, args.song, args.data_dir, out, ["--solo", args.kick])
            print(f"kick soloed: {100 * band_shares(kick)[1]:.1f}% of its energy at 40-150 Hz")
        if args.audibility:
            stem_tables(args, sections, folder, out)


if __name__ == "__main__":
    main()
