#include "musicunits/MusicUnits.h"

#include <cmath>

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "instrument/ChannelInstrument.h"
#include "instrument/Envelope.h"
#include "instrument/Lfo.h"
#include "instrument/VoicePanner.h"
#include "master/Mixer.h"
#include "units/BandNoiseOscillator.h"
#include "units/ClickOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/Oscillator.h"
#include "units/PluckOscillator.h"
#include "units/Pitch.h"
#include "units/VoiceFilter.h"

namespace kettle::music {

namespace {

constexpr double pi = 3.14159265358979323846;

// The natural frequency of a state-variable filter step with integrator gain
// c run at rateHz: its undamped poles lie at the angle w with c = 2 sin(w/2).
// Gains of 2 and more have no such angle; they stand at half the rate.
double stateVariableHz(double c, double rateHz) {
    const double half = c / 2.0;
    if (half >= 1.0) return rateHz / 2.0;
    return rateHz / pi * std::asin(half);
}

double samplesToMs(double samples) { return 1000.0 * samples / sampleRateHz; }

// The plucked string's loop: each sample the ring is read loop − 1 + pitch
// samples after it was written (the pitch is the blend weight between two
// neighbours) and passes the one-pole smoothing y = x + (y − x) × s, whose
// phase lag at w is atan(s sin w / (1 − s cos w)). The fundamental is the w
// at which the whole loop turns once: w × delay + lag(w) = 2π.
double pluckHz(float pitch, float shape) {
    const float frequency = oscillatorFrequency(noteZeroHz, pitch);
    const int32_t loop = roundToInt(sampleRate / frequency);
    // The ring holds 1024 entries; longer loops wrap (as the engine's index
    // arithmetic does), and a loop of 0 reads the oldest entry.
    int32_t ring = loop & PluckOscillator::lineMask;
    if (ring == 0) ring = PluckOscillator::lineLength;
    const double delay = ring - 1 + static_cast<double>(pitch);
    if (!(delay > 0.0)) return std::nan("");
    const double s = PluckOscillator::smoothingFor(shape);
    double w = 2.0 * pi / delay;
    for (int i = 0; i < 60; ++i) {
        const double lag = std::atan2(s * std::sin(w), 1.0 - s * std::cos(w));
        w = (2.0 * pi - lag) / delay;
    }
    return w * sampleRateHz / (2.0 * pi);
}

}  // namespace

double blockMilliseconds() { return samplesToMs(blockFrames); }

double decibels(double gain) { return 20.0 * std::log10(std::fabs(gain)); }

double envelopeLevelDb(float value) { return decibels(amplitudeGain(value)); }

double mixLevelDb(float setting) { return decibels(levelFromSetting(setting)); }

double velocityDb(int velocity, float velocitySense) {
    const float factor = static_cast<float>(velocity) * velocityScale;
    return envelopeLevelDb(velocityGain(factor, velocitySense));
}

double cutoffHz(float cutoff) { return stateVariableHz(filterCoefficient(cutoff), 2.0 * sampleRateHz); }

double filterQ(float resonance) { return 1.0 / filterDamping(resonance); }

double lfoHz(float rate) {
    const double blocksPerSecond = static_cast<double>(sampleRateHz) / blockFrames;
    return lfoPhaseStep(rate) * blocksPerSecond;
}

PanGains panGains(float pan) {
    float cosSin[2];
    sineCosine(pan * halfPi, cosSin);
    PanGains gains;
    gains.leftDb = decibels(cosSin[0]);
    gains.rightDb = decibels(cosSin[1]);
    gains.leftInverted = cosSin[0] < 0.0f;
    gains.rightInverted = cosSin[1] < 0.0f;
    return gains;
}

float slotPitchAt(OscillatorParams slot, uint8_t note) {
    return slotPitch(note, slot.keyTrack(), slot.detune(), slot.transpose(), 0.0f);
}

OscillatorSound oscillatorSound(OscillatorParams slot, uint8_t note) {
    OscillatorSound sound;
    const float pitch = slotPitchAt(slot, note);
    switch (static_cast<OscillatorKind>(slot.kind())) {
        case OscillatorKind::saw:
        case OscillatorKind::pulse:
            sound.kind = SoundKind::pitch;
            sound.hz = oscillatorFrequency(noteZeroHz, pitch);
            break;
        case OscillatorKind::parabolicSine:
            // The phase runs from −1 to +1, two units a cycle: the wave sounds
            // an octave below its base, at the saw's pitch.
            sound.kind = SoundKind::pitch;
            sound.hz = oscillatorFrequency(parabolicSineBaseHz, pitch) / 2.0;
            break;
        case OscillatorKind::pluck:
            sound.kind = SoundKind::pitch;
            sound.hz = pluckHz(pitch, slot.shape());
            break;
        case OscillatorKind::bandNoise:
            sound.kind = SoundKind::bandCentre;
            sound.hz = stateVariableHz(BandNoiseOscillator::frequencyStep(pitch), sampleRateHz);
            break;
        case OscillatorKind::highNoise:
            sound.kind = SoundKind::highPassCorner;
            sound.hz = stateVariableHz(HighNoiseOscillator::frequencyStep(slot.shape()), sampleRateHz);
            break;
        case OscillatorKind::click: {
            const int32_t samples = ClickOscillator::burstSamples(slot.shape());
            sound.kind = samples > 0 ? SoundKind::burst : SoundKind::silent;
            sound.burstMs = samplesToMs(samples > 0 ? samples : 0);
            sound.burstDelayMs = samplesToMs(ClickOscillator::delaySamples);
            break;
        }
        case OscillatorKind::sample:
            sound.kind = SoundKind::recording;
            break;
        case OscillatorKind::bounce:
            sound.kind = SoundKind::silent;
            break;
        default:
            sound.kind = SoundKind::emptySlot;
            break;
    }
    return sound;
}

}  // namespace kettle::music
