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
soloed kick's energy between 40 and 150 Hz.

Needs numpy and scipy (Debian: python3-numpy python3-scipy).
"""

import argparse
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--song", required=True)
    parser.add_argument("--data-dir")
    parser.add_argument("--sections", required=True, help="name:FROM-TO,... in bars (TO not included)")
    parser.add_argument("--kick", help="the kick's instrument name or channel")
    parser.add_argument("--tool", default="build/release/kettle-tool")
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
        if args.kick:
            kick = render(args.tool, args.song, args.data_dir, out, ["--solo", args.kick])
            print(f"kick soloed: {100 * band_shares(kick)[1]:.1f}% of its energy at 40-150 Hz")


if __name__ == "__main__":
    main()
