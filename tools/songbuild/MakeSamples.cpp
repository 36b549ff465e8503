// kettle-samples: synthesizes the song's two sampled sounds and writes them as
// raw signed 8-bit files, one value per byte:
//
//   kettle-ping.s8  sample entry 0, played as stored at 44,100 values a second:
//                   the ping of a struck metal kettle lid, 6,220 values (141 ms).
//   breath.s8       sample entry 1, stored at a quarter of the output rate
//                   (11,025 values a second). The engine holds each value for
//                   four output samples through the smoothing y = x/512 + 0.75 y,
//                   so the sound is kept below about 2.6 kHz: a breathy sung
//                   "hoo" on A3, 9,644 values (0.87 s, 38,576 after expansion).
//
// The recipe below uses only additions, multiplications, divisions, square
// roots and rounding, all exactly specified by IEEE 754, plus its own series
// for sine and exponential, so the bytes are the same on every machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/OutputFile.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// sin(2π·turns), by symmetry and a Taylor series on [-π/2, π/2].
double sineOfTurns(double turns) {
    turns -= std::floor(turns + 0.5);  // now in [-0.5, 0.5)
    double x = 2.0 * pi * turns;
    if (x > pi / 2) x = pi - x;
    if (x < -pi / 2) x = -pi - x;
    const double x2 = x * x;
    double sum = 0.0;
    double term = x;
    for (int k = 1; k <= 19; k += 2) {
        sum += term;
        term *= -x2 / ((k + 1) * (k + 2));
    }
    return sum;
}

// e^x for |x| below about 1, by its Taylor series.
double exponential(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 30; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// Per-sample factor that makes a level fall by e in 'seconds'.
double decayFactor(double seconds, double rate) { return exponential(-1.0 / (seconds * rate)); }

// Smooth 0 → 1 as u goes 0 → 1.
double smoothStep(double u) {
    if (u <= 0.0) return 0.0;
    if (u >= 1.0) return 1.0;
    return u * u * (3.0 - 2.0 * u);
}

class Noise {
public:
    explicit Noise(uint32_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state;
};

// Two-pole resonator at 'frequency' with pole radius 'radius'.
class Resonator {
public:
    Resonator(double frequency, double radius, double rate)
        : a1(2.0 * radius * sineOfTurns(frequency / rate + 0.25)), a2(-radius * radius) {}
    double process(double x) {
        const double y = x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a1, a2;
    double y1 = 0.0, y2 = 0.0;
};

double rms(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v * v;
    return std::sqrt(sum / static_cast<double>(values.size()));
}

// Scales the peak to 'peak' and rounds to 8 bits (halves to even).
std::vector<int8_t> quantize(const std::vector<double>& values, double peak) {
    double largest = 0.0;
    for (double v : values) largest = std::fmax(largest, std::fabs(v));
    std::vector<int8_t> out;
    for (double v : values) {
        const double scaled = std::nearbyint(v / largest * peak);
        out.push_back(static_cast<int8_t>(std::fmax(-128.0, std::fmin(127.0, scaled))));
    }
    return out;
}

// ---- entry 0: the kettle ping ------------------------------------------

std::vector<int8_t> kettlePing() {
    constexpr int count = 6220;
    constexpr double rate = 44100.0;
    constexpr double fundamental = 1396.9;  // F6
    struct Partial {
        double ratio, amplitude, decaySeconds;
    };
    // Inharmonic partials of a thin metal plate; the second copy of the
    // fundamental, slightly off, makes the ring beat.
    const Partial partials[] = {
        {1.000, 1.00, 0.060}, {1.004, 0.45, 0.055}, {2.317, 0.55, 0.042},
        {4.250, 0.32, 0.028}, {6.630, 0.20, 0.017}, {9.380, 0.11, 0.009},
    };
    std::vector<double> ring(count, 0.0);
    for (const Partial& p : partials) {
        const double factor = decayFactor(p.decaySeconds, rate);
        double level = p.amplitude;
        for (int i = 0; i < count; ++i) {
            ring[i] += level * sineOfTurns(fundamental * p.ratio * i / rate);
            level *= factor;
        }
    }
    // The strike: a short burst of high noise.
    Noise noise(0x6b657474u);
    const double strikeFactor = decayFactor(0.0008, rate);
    double strike = 0.9;
    double previous = 0.0;
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i) {
        const double n = noise.next();
        const double click = (n - previous) * strike;  // first difference: only the highs
        previous = n;
        strike *= strikeFactor;
        const double attack = smoothStep(i / (0.0015 * rate));
        const double fade = 1.0 - smoothStep((i - (count - 0.015 * rate)) / (0.015 * rate));
        out[i] = (ring[i] * attack + click) * fade;
    }
    return quantize(out, 124.0);
}

// ---- entry 1: the breathy "hoo" -----------------------------------------

std::vector<int8_t> breath() {
    constexpr int count = 9644;
    constexpr double rate = 11025.0;  // a quarter of the output rate
    constexpr double pitch = 220.0;   // A3
    constexpr double topFrequency = 2600.0;
    struct Formant {
        double frequency, bandwidth, gain;
    };
    const Formant formants[] = {{330.0, 90.0, 1.0}, {800.0, 130.0, 0.45}, {2300.0, 220.0, 0.12}};
    auto formantWeight = [&](double f) {
        double sum = 0.0;
        for (const Formant& formant : formants) {
            const double d = (f - formant.frequency) / formant.bandwidth;
            sum += formant.gain / (1.0 + d * d);
        }
        return sum;
    };

    // The voice: harmonics of a gently vibrating pitch, weighted by a 1/n
    // source slope and the vowel's formants.
    std::vector<double> voice(count, 0.0);
    std::vector<double> phases(32, 0.0);
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        const double vibratoDepth = 0.006 * smoothStep((t - 0.25) / 0.3);
        const double f0 = pitch * (1.0 + vibratoDepth * sineOfTurns(5.5 * t));
        double sample = 0.0;
        for (int n = 1; n * f0 < topFrequency && n < 32; ++n) {
            const double f = n * f0;
            sample += formantWeight(f) / n * sineOfTurns(phases[n]);
            phases[n] += f / rate;
            phases[n] -= std::floor(phases[n]);
        }
        voice[i] = sample;
    }

    // The breath: noise through two resonances near the vowel's.
    Noise noise(0x62726561u);
    Resonator low(900.0, 0.96, rate);
    Resonator high(2100.0, 0.93, rate);
    std::vector<double> air(count);
    for (int i = 0; i < count; ++i) {
        const double n = noise.next();
        air[i] = low.process(n) + 0.5 * high.process(n);
    }

    const double voiceScale = 1.0 / rms(voice);
    const double airScale = 1.0 / rms(air);
    std::vector<double> out(count);
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        const double end = count / rate;
        const double swell = smoothStep(t / 0.07) * (1.0 - smoothStep((t - (end - 0.3)) / 0.3));
        // The "h": breath first, the voice coming in under it.
        const double breathLevel = 0.18 + 0.5 * (1.0 - smoothStep(t / 0.12));
        const double voiceLevel = smoothStep((t - 0.02) / 0.1);
        out[i] = swell * (voiceLevel * voice[i] * voiceScale + breathLevel * air[i] * airScale);
    }
    return quantize(out, 118.0);
}

bool writeSample(const std::string& path, const std::vector<int8_t>& values) {
    kettle::tool::OutputFile file(path);
    if (!file.open() || !file.write(values.data(), values.size()) || !file.commit()) {
        std::cerr << "kettle-samples: " << file.error() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kettle-samples DIR   (writes DIR/kettle-ping.s8 and DIR/breath.s8)\n";
        return 2;
    }
    const std::string directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!writeSample(directory + "/kettle-ping.s8", kettlePing())) return 1;
    if (!writeSample(directory + "/breath.s8", breath())) return 1;
    return 0;
}
