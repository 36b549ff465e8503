// Loudness of what is played, as kettle-tool measures a render: on the
// 16-bit values the engine's PCM conversion gives (gain 30,000, clamped to
// ±32,767), read as fractions of 32,768. Integrated loudness after ITU-R
// BS.1770 (K-weighting, 400 ms blocks every 100 ms, gated at −70 LUFS and
// 10 LU under the ungated mean), the true peak of the values oversampled
// four times, and the count of values clamped to full scale.

const rate = 44100;
const segmentFrames = rate / 10;  // 100 ms
const pcmGain = 30000;
const fullScale = 32767;

// The two stages of the K-weighting at 44,100 Hz, from their analog
// prototypes: a high shelf (+4 dB above about 1.7 kHz) and a high-pass at
// 38 Hz.
function kWeighting() {
  let K = Math.tan((Math.PI * 1681.974450955533) / rate);
  let Q = 0.7071752369554196;
  const Vh = 10 ** (3.999843853973347 / 20);
  const Vb = Vh ** 0.4996667741545416;
  let a0 = 1 + K / Q + K * K;
  const shelf = {
    b: [(Vh + (Vb * K) / Q + K * K) / a0, (2 * (K * K - Vh)) / a0, (Vh - (Vb * K) / Q + K * K) / a0],
    a: [(2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0],
  };
  K = Math.tan((Math.PI * 38.13547087602444) / rate);
  Q = 0.5003270373238773;
  a0 = 1 + K / Q + K * K;
  const highPass = { b: [1, -2, 1], a: [(2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0] };
  return [shelf, highPass];
}

// A 4× interpolator: 12 taps a phase of a Hann-windowed sinc.
function interpolator() {
  const taps = 12;
  const phases = [];
  for (let p = 0; p < 4; p++) {
    const row = [];
    for (let t = 0; t < taps; t++) {
      const x = t - taps / 2 + 1 - p / 4;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
      const window = 0.5 + 0.5 * Math.cos((Math.PI * x) / (taps / 2));
      row.push(sinc * window);
    }
    phases.push(row);
  }
  return { taps, phases };
}

export class LoudnessMeter {
  constructor() {
    this.stages = kWeighting();
    this.interpolation = interpolator();
    this.reset();
  }

  reset() {
    // Filter states: per channel, per stage [x1, x2, y1, y2].
    this.state = [0, 1].map(() => this.stages.map(() => [0, 0, 0, 0]));
    this.history = [0, 1].map(() => new Float64Array(this.interpolation.taps));
    this.segmentEnergy = 0;
    this.segmentFill = 0;
    this.segments = [];   // mean square of each 100 ms
    this.blocks = [];     // mean square of each 400 ms block
    this.peak = 0;
    this.clamped = 0;
  }

  // Interleaved floats of the master mix, as the engine renders them.
  add(frames) {
    const count = frames.length / 2;
    for (let i = 0; i < count; i++) {
      for (let c = 0; c < 2; c++) {
        let v = Math.round(frames[2 * i + c] * pcmGain);
        if (!(v < fullScale)) v = fullScale;
        if (!(v > -fullScale)) v = -fullScale;
        if (v === fullScale || v === -fullScale) this.clamped++;
        const x = v / 32768;
        let y = x;
        this.stages.forEach((stage, s) => {
          const z = this.state[c][s];
          const out = stage.b[0] * y + stage.b[1] * z[0] + stage.b[2] * z[1] - stage.a[0] * z[2] - stage.a[1] * z[3];
          z[1] = z[0]; z[0] = y; z[3] = z[2]; z[2] = out;
          y = out;
        });
        this.segmentEnergy += y * y;
        this.truePeak(c, x);
      }
      if (++this.segmentFill === segmentFrames) {
        this.segments.push(this.segmentEnergy / segmentFrames);
        this.segmentEnergy = 0;
        this.segmentFill = 0;
        const n = this.segments.length;
        if (n >= 4) this.blocks.push((this.segments[n - 1] + this.segments[n - 2] + this.segments[n - 3] + this.segments[n - 4]) / 4);
      }
    }
  }

  truePeak(channel, x) {
    const history = this.history[channel];
    history.copyWithin(0, 1);
    history[history.length - 1] = x;
    for (const row of this.interpolation.phases) {
      let sum = 0;
      for (let t = 0; t < row.length; t++) sum += row[t] * history[history.length - 1 - t];
      const size = Math.abs(sum);
      if (size > this.peak) this.peak = size;
    }
  }

  // Integrated loudness in LUFS (-Infinity before any block passes the gates).
  integrated() {
    const loudness = (power) => -0.691 + 10 * Math.log10(power);
    const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
    const loudEnough = this.blocks.filter((power) => loudness(power) > -70);
    if (!loudEnough.length) return -Infinity;
    const gate = loudness(mean(loudEnough)) - 10;
    const kept = loudEnough.filter((power) => loudness(power) > gate);
    return kept.length ? loudness(mean(kept)) : -Infinity;
  }

  truePeakDb() {
    return this.peak > 0 ? 20 * Math.log10(this.peak) : -Infinity;
  }
}
