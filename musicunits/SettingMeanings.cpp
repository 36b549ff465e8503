/*
 * Turns an instrument record into a map from setting keys, such as "osc2.detune" or
 * "ampEnvelope.release", to text a musician can read, with oscillator pitches taken at one
 * reference note. settingMeanings writes pan and the mix levels itself, then passes the same map
 * to a describe helper for each oscillator slot, filter, envelope and LFO, and to modAmountText
 * for each active routing. hertzText, millisecondsText and decibelText round the numbers for
 * display, all through printed.
 */
#include "musicunits/SettingMeanings.h"

#include <cmath>
#include <cstdio>

#include "musicunits/EnvelopeTiming.h"
#include "musicunits/MusicUnits.h"
#include "units/PluckOscillator.h"

namespace kettle::music {

namespace {

std::string printed(const char* format, double value) {
    // Measured first, so that no text is cut short whatever the value.
    const int length = std::snprintf(nullptr, 0, format, value);
    // snprintf returns a negative count on an encoding error and 0 for an empty result; both give
    // an empty string.
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    // The size of length + 1 lets snprintf put its terminating NUL in the byte std::string keeps
    // after its contents.
    std::snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

// Oscillator kinds whose shape means something, by record number.
enum Kind : int32_t { kindPulse = 2, kindParabolicSine = 4, kindBandNoise = 5, kindClick = 6, kindPluck = 7, kindHighNoise = 9 };

// Destinations of the modulation routings, by record number.
enum Destination : int32_t { allPitches = 1, pitch3 = 4, shape1 = 5, shape3 = 7, cutoff1 = 8, cutoff2 = 9, pan = 10 };

std::string envelopeLevelText(float value) { return decibelText(envelopeLevelDb(value)); }

// With maxEnvelopeBlocks at 2^21 blocks of 2.902 ms, the limit is about 6,087 s, about 101
// minutes.
std::string timeText(const std::optional<double>& ms) {
    return ms ? millisecondsText(*ms) : "never (over " + millisecondsText(maxEnvelopeBlocks * blockMilliseconds()) + ")";
}

void describeEnvelope(const std::string& key, EnvelopeParams envelope, bool amplitude,
                      std::map<std::string, std::string>& out) {
    const EnvelopeTimes times = envelopeTimes(envelope);
    out[key + ".attack"] = timeText(times.attackMs) + " to full level";
    const float sustain = envelope.sustain();
    out[key + ".decay"] = timeText(times.decayMs) + " from full level to the sustain level";
    out[key + ".release"] = timeText(times.releaseMs) + " from full level to the end, " +
                            timeText(times.releaseFromSustainMs) + " from the sustain level";
    // Only the amplitude envelope is read in dB; the filter envelope's sustain is a fraction of
    // envAmount, so 0.5 reads "held notes keep the cutoff 0.5 × envAmount above its base".
    if (amplitude) {
        out[key + ".sustain"] = envelopeLevelText(sustain);
        out[key + ".velocitySense"] = "velocity 64 plays at " + decibelText(velocityDb(64, envelope.velocitySense())) +
                                      ", 1 at " + decibelText(velocityDb(1, envelope.velocitySense()));
    } else {
        out[key + ".sustain"] = printed("held notes keep the cutoff %g × envAmount above its base", sustain);
    }
    // The hold is reported only when the timed gate is on, although envelopeTimes measures it with
    // the gate forced on either way.
    if (envelope.timedGate()) out[key + ".timedGate"] = "holds full level " + timeText(times.holdMs) + ", ignores note-off";
}

std::string oscillatorText(OscillatorParams slot, uint8_t note) {
    const OscillatorSound sound = oscillatorSound(slot, note);
    const std::string at = " at note " + std::to_string(note);
    switch (sound.kind) {
        case SoundKind::pitch: return hertzText(sound.hz) + at;
        case SoundKind::bandCentre: return "noise band centred on " + hertzText(sound.hz) + at;
        case SoundKind::highPassCorner: return "noise above " + hertzText(sound.hz) + " (set by shape)";
        case SoundKind::burst:
            return "a burst of " + millisecondsText(sound.burstMs) + " after " + millisecondsText(sound.burstDelayMs);
        case SoundKind::recording: return "plays sample slot note - 48 at its recorded rate";
        case SoundKind::silent: return "silent";
        case SoundKind::emptySlot: return "empty slot";
    }
    return {};
}

// What the kind's own parameter does.
std::string shapeText(OscillatorParams slot, uint8_t note) {
    const float shape = slot.shape();
    switch (slot.kind()) {
        // A shape of 0.25 reads "25% of each period low"; the %% prints one percent sign.
        case kindPulse: return printed("%.0f%% of each period low", shape * 100.0);
        case kindParabolicSine:
            if (!(shape > 0.0f)) return "silent: the wave is clipped to ±shape";
            if (shape >= std::fabs(slot.level())) return "a pure parabolic sine (the clip at ±shape is above its peak)";
            return "clipped to ±shape, below the wave's peak of level: a flattened, brighter wave";
        case kindBandNoise: {
            // The damping is shape + 0.001, held to at least 0.001: a shape of 0.099 gives damping
            // 0.1, Q 10.
            const double damping = shape + 0.001 > 0.001 ? shape + 0.001 : 0.001;
            return printed("band damping %g", damping) + printed(", Q %.3g", 1.0 / damping);
        }
        // For clicks and high noise the shape sets the burst length or the high-pass corner, which
        // oscillatorText already puts into words.
        case kindClick: return oscillatorText(slot, note);
        case kindPluck: return printed("string smoothing %g (0 bright, 0.99 dull)", PluckOscillator::smoothingFor(shape));
        case kindHighNoise: return oscillatorText(slot, note);
        default: return "not used by this kind";
    }
}

void describeOscillator(const std::string& key, OscillatorParams slot, uint8_t note,
                        std::map<std::string, std::string>& out) {
    out[key + ".kind"] = oscillatorText(slot, note);
    // An empty slot keeps only its kind text; nothing else is written for it.
    if (oscillatorSound(slot, note).kind == SoundKind::emptySlot) return;
    const SoundKind kind = oscillatorSound(slot, note).kind;
    if (kind == SoundKind::pitch || kind == SoundKind::bandCentre) {
        // Pitch counts 128 semitones per unit and adds detune / 128, so transpose × 128 and detune
        // both read as semitones: a transpose of 0.0625 reads "+8.00 semitones".
        out[key + ".transpose"] = printed("%+.2f semitones", slot.transpose() * 128.0);
        out[key + ".detune"] = printed("%+.2f semitones", slot.detune());
        const float keyTrack = slot.keyTrack();
        out[key + ".keyTrack"] = keyTrack == 1.0f   ? "follows the keyboard"
                                 : keyTrack == 0.0f ? "the same pitch for every key"
                                                    : printed("%g semitones per key", keyTrack);
    } else {
        // Kinds other than pitched sounds and band noise get the same placeholder for all three
        // pitch keys.
        for (const char* setting : {".transpose", ".detune", ".keyTrack"}) out[key + setting] = "not used by this kind";
    }
    out[key + ".shape"] = shapeText(slot, note);
    // A negative level is shown as the dB of its size followed by ", inverted"; a level of 0 reads
    // "silent".
    out[key + ".level"] = decibelText(decibels(slot.level())) + (slot.level() < 0.0f ? ", inverted" : "");
}

void describeFilter(const std::string& key, FilterParams slot, std::map<std::string, std::string>& out) {
    if (slot.kind() < 1 || slot.kind() > 4) return;
    out[key + ".cutoff"] = hertzText(cutoffHz(slot.cutoff()));
    const double q = filterQ(slot.resonance());
    out[key + ".resonance"] = printed("Q %.2g", q) + ", " + decibelText(decibels(q)) + " at the cutoff";
    // envAmount adds to the cutoff setting at the envelope's peak, and each unit is counted as 8
    // octaves, so 0.25 reads "+2.0 octaves".
    const float top = slot.cutoff() + slot.envAmount();
    out[key + ".envAmount"] = "at the envelope's peak the cutoff is " + hertzText(cutoffHz(top)) +
                              printed(" (%+.1f octaves)", 8.0 * slot.envAmount());
}

void describeLfo(const std::string& key, LfoParams lfo, std::map<std::string, std::string>& out) {
    switch (lfo.waveform()) {
        // Waveforms 5 and 9 have no period, so the rate gets words instead of Hz.
        case 5: out[key + ".rate"] = "random drift, no period"; return;
        case 9: out[key + ".rate"] = "one random value per voice; the rate is not used"; return;
        default:
            // A zero or negative rate has no cycle length to show.
            if (!(lfo.rate() > 0.0f)) {
                out[key + ".rate"] = lfo.rate() == 0.0f ? "stands still" : "runs backwards and never wraps";
                return;
            }
            // The period is 1000 / Hz: 4 Hz reads "one cycle in 250 ms".
            out[key + ".rate"] = hertzText(lfoHz(lfo.rate())) + ", one cycle in " +
                                 millisecondsText(1000.0 / lfoHz(lfo.rate()));
    }
}

std::string modAmountText(int32_t destination, float amount) {
    // Destinations 1..4 are pitches, 5..7 shapes, 8 and 9 cutoffs and 10 the pan; an amount of
    // 0.01 toward a pitch reads "+1.28 semitones".
    if (destination >= allPitches && destination <= pitch3) {
        return printed("%+.2f semitones", amount * 128.0) + " at a source value of 1";
    }
    if (destination >= shape1 && destination <= shape3) return printed("shape %+g", amount) + " at a source value of 1";
    if (destination == cutoff1 || destination == cutoff2) {
        return printed("cutoff %+.2f octaves", amount * 8.0) + " at a source value of 1";
    }
    if (destination == pan) return printed("pan %+g", amount) + " at a source value of 1 (1 is the whole width)";
    return "no destination";
}

}  // namespace

std::string hertzText(double hz) {
    if (!std::isfinite(hz)) return "no pitch";
    // The number of digits shrinks as the value grows: 14,700 reads "14.7 kHz", 2,500 "2.50 kHz",
    // 440 "440 Hz" and 5 "5 Hz".
    if (hz >= 10000.0) return printed("%.1f kHz", hz / 1000.0);
    if (hz >= 1000.0) return printed("%.2f kHz", hz / 1000.0);
    if (hz >= 100.0) return printed("%.0f Hz", hz);
    if (hz >= 10.0) return printed("%.1f Hz", hz);
    return printed("%.3g Hz", hz);
}

std::string millisecondsText(double ms) {
    // Times of two minutes or more switch to minutes: 150,000 ms reads "2.5 min" and 90,000 ms
    // "90.00 s".
    if (ms >= 120000.0) return printed("%.1f min", ms / 60000.0);
    if (ms >= 1000.0) return printed("%.2f s", ms / 1000.0);
    if (ms >= 10.0) return printed("%.0f ms", ms);
    if (ms >= 1.0) return printed("%.1f ms", ms);
    return printed("%.2f ms", ms);
}

std::string decibelText(double db) {
    if (std::isinf(db) && db < 0) return "silent";
    // Values within ±0.05 dB would otherwise print as "+0.0 dB" or "-0.0 dB".
    if (std::fabs(db) < 0.05) return "0 dB";
    return printed("%+.1f dB", db);
}

std::map<std::string, std::string> settingMeanings(InstrumentParams params, uint8_t referenceNote) {
    std::map<std::string, std::string> out;
    const PanGains gains = panGains(params.pan());
    out["pan"] = "left " + decibelText(gains.leftDb) + (gains.leftInverted ? " inverted" : "") + ", right " +
                 decibelText(gains.rightDb) + (gains.rightInverted ? " inverted" : "");
    out["outputGain"] = decibelText(decibels(params.outputGain()));
    out["dryLevel"] = decibelText(mixLevelDb(params.dryLevel()));
    out["fxSend"] = decibelText(mixLevelDb(params.fxSend()));
    out["reverbSend"] = decibelText(mixLevelDb(params.reverbSend()));
    const char* const oscillators[] = {"osc1", "osc2", "osc3"};
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        describeOscillator(oscillators[k], params.oscillator(k), referenceNote, out);
    }
    describeFilter("filter1", params.filter(0), out);
    describeFilter("filter2", params.filter(1), out);
    describeEnvelope("ampEnvelope", params.ampEnvelope(), true, out);
    describeEnvelope("filterEnvelope", params.filterEnvelope(), false, out);
    describeLfo("lfo1", params.lfo1(), out);
    describeLfo("lfo2", params.lfo2(), out);
    for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
        const ModSlot slot = params.modSlot(i);
        // A routing with source 0 or destination 0 does nothing and gets no key; keys keep the
        // slot index, so mod0 is the first slot.
        if (slot.source() == 0 || slot.destination() == 0) continue;
        out["mod" + std::to_string(i)] = modAmountText(slot.destination(), slot.amount());
    }
    return out;
}

}  // namespace kettle::music
