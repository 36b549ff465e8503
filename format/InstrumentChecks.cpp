/*
 * Checks one instrument's parameter record for settings that silence it or lie outside their
 * useful range. Each finding names the setting, its byte offset in the record (-1 for the
 * instrument as a whole) and a message saying what to write instead. A Checker runs the checks in
 * a fixed order and collects the findings. checkSound must come first, because the noneSounds flag
 * it sets keeps the bounce and zero-speed checks from adding to a whole-instrument silence report.
 * routed and lfoUsed scan the mod slots, so a modulated shape, cutoff or pan skips its range check
 * and an unused LFO's rate is not checked.
 */
#include "format/InstrumentChecks.h"

#include <cmath>
#include <cstdio>

#include "format/OscillatorKind.h"

namespace kettle {

namespace {

// Record numbers of the kinds, sources and destinations the checks need.
constexpr int32_t kindNumber(OscillatorKind kind) { return static_cast<int32_t>(kind); }
// The kind numbers are int32_t constants so they can serve as case labels against slot.kind().
constexpr int32_t pulse = kindNumber(OscillatorKind::pulse), bounce = kindNumber(OscillatorKind::bounce),
                  parabolicSine = kindNumber(OscillatorKind::parabolicSine),
                  bandNoise = kindNumber(OscillatorKind::bandNoise), click = kindNumber(OscillatorKind::click),
                  pluck = kindNumber(OscillatorKind::pluck), highNoise = kindNumber(OscillatorKind::highNoise);
constexpr int32_t firstKind = firstOscillatorKind;
constexpr int32_t lastKind = lastOscillatorKind;
// checkFilter skips a filter whose kind lies outside firstFilterKind..lastFilterKind, so nothing
// about such a filter is reported.
constexpr int32_t firstFilterKind = 1;
constexpr int32_t lastFilterKind = 4;
enum Source : int32_t { lfo1Source = 4, lfo2Source = 5, lfo1ByWheel = 9, lfo2ByWheel = 10 };
// Destinations are matched in ranges: allPitches..pitch3 for pitch and shape1..shape3 for shapes.
// shape1 + k and cutoff1 + j pick a slot's own destination, so oscillator 2's shape is shape1 + 1.
enum Destination : int32_t { allPitches = 1, pitch3 = 4, shape1 = 5, shape3 = 7, cutoff1 = 8, cutoff2 = 9, panTarget = 10 };
// LFO waveforms without a period: smooth random, random per voice.
constexpr int32_t smoothRandom = 5;
// An LFO on either of these waveforms has its rate left unchecked by checkLfo.
constexpr int32_t randomPerVoice = 9;

// Uses the shortest %g form: 0.5 gives "0.5" and 0.0000001 gives "1e-07".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// "+6.0 dB" for a gain of 2.
std::string decibels(float gain) {
    char text[32];
    // fabs lets a negative gain report by its size, so -4 gives "+12.0 dB". Only levels beyond ±1
    // reach this, so the result is always positive.
    std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(std::fabs(static_cast<double>(gain))));
    return text;
}

// Both ends count as inside. NaN fails both comparisons and so counts as outside.
bool inside(float value, float low, float high) { return value >= low && value <= high; }

// Collects the findings for one instrument. It is made fresh for each run, since findings and
// noneSounds are never reset.
class Checker {
public:
    explicit Checker(InstrumentParams params) : params(params) {}

    // Order matters for checkSound, which must run before the oscillator and envelope checks read
    // noneSounds. Beyond that, the order sets the order of the findings.
    std::vector<InstrumentFinding> run() {
        checkSound();
        for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) checkOscillator(k);
        for (int j = 0; j < InstrumentParams::filterCount; ++j) checkFilter(j);
        checkEnvelope("ampEnvelope", InstrumentParams::ampEnvelopeOffset, params.ampEnvelope(), true);
        checkEnvelope("filterEnvelope", InstrumentParams::filterEnvelopeOffset, params.filterEnvelope(), false);
        checkLfo("lfo1", InstrumentParams::lfo1Offset, params.lfo1(), lfo1Source, lfo1ByWheel);
        checkLfo("lfo2", InstrumentParams::lfo2Offset, params.lfo2(), lfo2Source, lfo2ByWheel);
        for (int i = 0; i < InstrumentParams::modSlotCount; ++i) checkModSlot(i);
        checkMix();
        return findings;
    }

private:
    void add(const std::string& setting, int offset, const std::string& message) {
        findings.push_back(InstrumentFinding{setting, offset, message});
    }

    // A mod slot counts only if both its source and its amount are nonzero, and its destination
    // must fall in the inclusive range. Callers pass the same destination twice to test a single
    // target.
    bool routed(int32_t firstDestination, int32_t lastDestination) const {
        for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
            const ModSlot slot = params.modSlot(i);
            if (slot.source() == 0 || slot.amount() == 0.0f) continue;
            if (slot.destination() >= firstDestination && slot.destination() <= lastDestination) return true;
        }
        return false;
    }

    // True when a slot with a destination and a nonzero amount takes this LFO, either directly or
    // scaled by the mod wheel.
    bool lfoUsed(int32_t source, int32_t byWheel) const {
        for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
            const ModSlot slot = params.modSlot(i);
            if (slot.destination() == 0 || slot.amount() == 0.0f) continue;
            if (slot.source() == source || slot.source() == byWheel) return true;
        }
        return false;
    }

    // Kinds outside the valid range, and the bounce kind, do not count as sounding. At most one of
    // the three reports is made, the first that applies: no oscillator, then every level 0, then
    // outputGain 0.
    void checkSound() {
        bool anyOscillator = false;
        bool anyLevel = false;
        for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
            const OscillatorParams slot = params.oscillator(k);
            if (slot.kind() < firstKind || slot.kind() > lastKind || slot.kind() == bounce) continue;
            anyOscillator = true;
            anyLevel = anyLevel || slot.level() != 0.0f;
        }
        noneSounds = !anyOscillator;
        if (!anyOscillator) {
            // An offset of -1 marks a finding that belongs to no single setting.
            add("", -1, "the instrument has no oscillator that sounds (the bounce oscillator is silent in a voice): "
                        "its notes are silent");
        } else if (!anyLevel) {
            add("", -1, "every oscillator of the instrument has level 0: its notes are silent");
        } else if (params.outputGain() == 0.0f) {
            add("outputGain", InstrumentParams::outputGainOffset, "outputGain 0 silences the instrument");
        }
    }

    void checkOscillator(int k) {
        const OscillatorParams slot = params.oscillator(k);
        const std::string key = "osc" + std::to_string(k + 1);
        const int at = InstrumentParams::oscillatorsOffset + OscillatorParams::bytes * k;
        const int shapeAt = at + OscillatorParams::shapeOffset;
        const std::string shapeName = key + ".shape";
        const std::string shape = shapeName + " " + number(slot.shape());
        if (slot.kind() == bounce && !noneSounds) {  // else the whole instrument is reported silent
            add(key + ".kind", at + OscillatorParams::kindOffset,
                key + " is a bounce oscillator, which is silent in a voice (nothing sets its rate)");
        }
        const float level = slot.level();
        // Only valid kinds are checked, and a negative level counts by its size: a level of -1.5
        // is reported as +3.5 dB.
        if (slot.kind() >= firstKind && slot.kind() <= lastKind && (level > 1.0f || level < -1.0f)) {
            add(key + ".level", at + OscillatorParams::levelOffset,
                key + ".level " + number(level) + " is " + decibels(level) +
                    " over full level: an oscillator's level runs 0 .. 1 (1 is full scale, 0.5 is -6 dB), and "
                    "above it the voice clips sooner; for a louder instrument raise its outputGain");
        }
        if (routed(shape1 + k, shape1 + k)) return;  // a modulated shape may be meant to start outside
        const float value = slot.shape();
        switch (slot.kind()) {
            case pulse:
                // The test is negated so that a NaN shape is reported along with one out of range;
                // the parabolic sine and band noise tests below work the same way.
                if (!(value > usefulRange::pulseShapeLowest && value < usefulRange::pulseShapeHighest)) {
                    add(shapeName, shapeAt, shape + " is outside the pulse width's 0..1 (not including the ends): "
                                                    "one edge is a single sample, a thin click train");
                }
                break;
            case parabolicSine:
                if (!(value > usefulRange::parabolicShapeLowest)) {
                    add(shapeName, shapeAt, shape + ": the parabolic sine is clipped to ±shape, so at 0 and below "
                                                    "it is silent (a constant)");
                }
                break;
            case pluck:
                // For a pluck shape of 1.3 the message says it plays as 1; for -0.2 it says it
                // plays as 0.
                if (!inside(value, usefulRange::pluckShapeLowest, usefulRange::pluckShapeHighest)) {
                    add(shapeName, shapeAt, shape + " is outside 0..1: the string's smoothing stops at its ends, so "
                                                    "it plays as " + (value > 1.0f ? "1" : "0"));
                }
                break;
            case bandNoise:
                if (value < usefulRange::bandNoiseShapeLowest) {
                    add(shapeName, shapeAt, shape + " is below 0: the band noise plays as at 0");
                } else if (!(value < usefulRange::bandNoiseShapeHighest)) {
                    add(shapeName, shapeAt, shape + " is 1.5 or more: the noise band's filter can run away at high "
                                                    "pitches (it stays stable below 1.5)");
                }
                break;
            case highNoise:
                if (value > usefulRange::highNoiseShapeHighest) {
                    add(shapeName, shapeAt, shape + " is above 0.993: the high noise's corner stops at 10.9 kHz, "
                                                    "higher shapes change nothing");
                }
                break;
            case click:
                if (value < usefulRange::clickShapeLowest) {
                    add(shapeName, shapeAt, shape + ": a click's burst lasts shape × 512 + 1 samples, so below "
                                                    "-1/1024 it is silent");
                }
                break;
            // The bounce kind and the other kinds without a case here get no shape check.
            default:
                break;
        }
    }

    void checkFilter(int j) {
        const FilterParams slot = params.filter(j);
        if (slot.kind() < firstFilterKind || slot.kind() > lastFilterKind) return;
        const std::string key = "filter" + std::to_string(j + 1);
        const int at = InstrumentParams::filtersOffset + FilterParams::bytes * j;
        const float cutoff = slot.cutoff();
        const float amount = slot.envAmount();
        // lowest and highest bound the cutoff's sweep under its envelope amount, so cutoff 0.5
        // with envAmount -0.8 sweeps from -0.3 to 0.5. The top report needs even the lowest point
        // at or above the top and the cutoff itself above it. The bottom report needs even the
        // highest point below the bottom.
        const float lowest = amount < 0.0f ? cutoff + amount : cutoff;
        const float highest = amount > 0.0f ? cutoff + amount : cutoff;
        if (!routed(cutoff1 + j, cutoff1 + j)) {
            const std::string what = key + ".cutoff " + number(cutoff);
            if (lowest >= usefulRange::cutoffHighest && cutoff > usefulRange::cutoffHighest) {
                add(key + ".cutoff", at + FilterParams::cutoffOffset,
                    what + " is above 1: the filter stays at its top (14.7 kHz), as at 1 (cutoff runs 0..1)");
            } else if (highest < usefulRange::cutoffLowest) {
                add(key + ".cutoff", at + FilterParams::cutoffOffset,
                    what + " is below -0.2457: the filter stays at its bottom (14 Hz) (cutoff runs 0..1)");
            }
        }
        const float resonance = slot.resonance();
        const std::string what = key + ".resonance " + number(resonance);
        if (resonance == 1.0f) {
            // 1 reads like the top of a 0..1 control, but it is half way.
            add(key + ".resonance", at + FilterParams::resonanceOffset,
                what + " is Q 11, a loud ring 21 dB above the rest at the cutoff (resonance runs 0 .. 2, Q 1 .. 21): "
                       "for a gentle peak write 0.1 (Q 2, +6 dB), for a strong one 0.3 (Q 4, +12 dB)");
        } else if (resonance < usefulRange::resonanceLowest) {
            add(key + ".resonance", at + FilterParams::resonanceOffset, what + " is below 0: it plays as 0");
        } else if (resonance > usefulRange::resonanceHighest) {
            add(key + ".resonance", at + FilterParams::resonanceOffset,
                what + " is above 2: the filter rings at its cutoff, more than 26 dB above the rest (resonance "
                       "runs 0..2)");
        }
    }

    // amplitude chooses between the amp envelope's and the filter envelope's wording of the same
    // sustain test.
    void checkEnvelope(const std::string& key, int at, EnvelopeParams envelope, bool amplitude) {
        const float sustain = envelope.sustain();
        const std::string what = key + ".sustain " + number(sustain);
        if (sustain > usefulRange::sustainHighest) {
            add(key + ".sustain", at + EnvelopeParams::sustainOffset,
                what + (amplitude ? " is above 1: held notes play louder than full level, a full-scale blast "
                                    "(sustain runs 0..1)"
                                  : " is above 1: held notes push the filter past its envelope's peak (sustain "
                                    "runs 0..1)"));
        } else if (sustain < usefulRange::sustainLowest) {
            add(key + ".sustain", at + EnvelopeParams::sustainOffset,
                what + " is below 0: held notes fall under the envelope's floor and the release ends at once "
                       "(sustain runs 0..1)");
        }
        const std::pair<const char*, int> speeds[] = {{"attack", EnvelopeParams::attackOffset},
                                                      {"decay", EnvelopeParams::decayOffset},
                                                      {"release", EnvelopeParams::releaseOffset}};
        for (const auto& [name, offset] : speeds) {
            // Each speed is read straight from the record at its offset.
            const float speed = loadF32(envelope.at + offset);
            const std::string setting = key + "." + name;
            // A speed of exactly 0 is reported for attack and release only, and not when the
            // instrument is already reported silent. A 0 decay goes on to the range tests instead.
            // timedGate only changes how the attack message reads.
            if (speed == 0.0f && name != std::string("decay") && !noneSounds) {
                // A 0 typed for "no time" is the slowest speed there is.
                const bool attack = name == std::string("attack");
                add(setting, at + offset,
                    setting + " 0 is the slowest speed: " +
                        (attack ? (envelope.timedGate() ? "a hold of 11.9 s" : "11.9 s to full level")
                                : std::string("11.9 s from full level to silence")) +
                        " (speeds run 0, slow, .. 1, fast); " +
                        (attack ? "for a quick start write 1 (2.9 ms) or a time such as \"10 ms\""
                                : "for a short release write a time such as \"200 ms\""));
            } else if (speed < usefulRange::speedLowest) {
                add(setting, at + offset, setting + " " + number(speed) +
                                              " is below 0: slower than the slowest speed 0 (11.9 s for a full "
                                              "sweep); speeds run 0 (slow) .. 1 (fast)");
            } else if (speed > usefulRange::speedHighest) {
                add(setting, at + offset, setting + " " + number(speed) +
                                              " is above 1: the stage is over within a block or two; speeds run "
                                              "0 (slow) .. 1 (fast), not in ms");
            }
        }
    }

    void checkLfo(const std::string& key, int at, LfoParams lfo, int32_t source, int32_t byWheel) {
        // A rate is checked only for an LFO that some mod slot uses and whose waveform has a
        // cycle. An in-range rate, with both ends included, adds nothing.
        if (lfo.waveform() == smoothRandom || lfo.waveform() == randomPerVoice) return;
        if (!lfoUsed(source, byWheel)) return;
        const float rate = lfo.rate();
        if (inside(rate, usefulRange::lfoRateLowest, usefulRange::lfoRateHighest)) return;
        add(key + ".rate", at + LfoParams::rateOffset,
            key + ".rate " + number(rate) +
                (rate < 0.0f ? " is below 0: the LFO's phase never wraps, so it drifts off instead of cycling"
                             : " is above 10.77: the LFO moves once per block, so above 172 Hz (16 × rate) it only "
                               "aliases") +
                " (rate runs 0..10.77)");
    }

    void checkModSlot(int i) {
        const ModSlot slot = params.modSlot(i);
        // Slots without a source or a destination are skipped. The amount is compared by size, so
        // -7 and 7 are judged alike. Destinations outside the four groups below have no limit and
        // return early.
        if (slot.source() == 0 || slot.destination() == 0) return;
        const float amount = slot.amount();
        const float size = amount < 0.0f ? -amount : amount;
        const int32_t destination = slot.destination();
        float highest = 0.0f;
        const char* why = nullptr;
        if (destination >= allPitches && destination <= pitch3) {
            highest = usefulRange::pitchAmountHighest;
            why = "a pitch amount is 128 semitones per unit of the source: this moves the pitch by more than five "
                  "octaves (a semitone is 0.0078)";
        } else if (destination >= shape1 && destination <= shape3) {
            highest = usefulRange::shapeAmountHighest;
            why = "no shape is useful over a range wider than 1.5: the shape spends most of its swing at its ends";
        } else if (destination == cutoff1 || destination == cutoff2) {
            highest = usefulRange::cutoffAmountHighest;
            why = "the whole cutoff range is 1.25 (14 Hz .. 14.7 kHz): the filter slams between shut and open";
        } else if (destination == panTarget) {
            highest = usefulRange::panAmountHighest;
            why = "the whole stereo width is 1: the pan swings past the edges and turns a side's phase over";
        } else {
            return;
        }
        // A size at or below the group's limit adds nothing.
        if (!(size > highest)) return;
        // Mod slots are named from 0, while oscillators and filters are named from 1.
        const std::string setting = "mod" + std::to_string(i) + ".amount";
        add(setting, InstrumentParams::modSlotsOffset + ModSlot::bytes * i + ModSlot::amountOffset,
            "mod slot " + std::to_string(i) + " amount " + number(amount) + ": " + why);
    }

    void checkMix() {
        const float pan = params.pan();
        // A pan that a mod slot moves is left unchecked.
        if (!routed(panTarget, panTarget) && !inside(pan, usefulRange::panLowest, usefulRange::panHighest)) {
            add("pan", InstrumentParams::panOffset,
                "pan " + number(pan) + " is outside 0 (left) .. 1 (right): one side plays phase-inverted");
        }
        const std::pair<const char*, int> levels[] = {{"dryLevel", InstrumentParams::dryLevelOffset},
                                                      {"fxSend", InstrumentParams::fxSendOffset},
                                                      {"reverbSend", InstrumentParams::reverbSendOffset}};
        for (const auto& [name, offset] : levels) {
            // Each level is read from the record at its offset. The negated test below reports a
            // NaN level as well.
            const float level = loadF32(params.at + offset);
            if (!(level > usefulRange::mixLevelHighest)) continue;
            add(name, offset, std::string(name) + " " + number(level) +
                                  " is above 1, full level: every 0.1 above adds 7.8 dB (levels run 0..1)");
        }
    }

    // Held by value; every check reads its settings through it.
    InstrumentParams params;
    std::vector<InstrumentFinding> findings;
    // Set by checkSound, which run calls first, and read by the later oscillator and envelope
    // checks.
    bool noneSounds = false;
};

}  // namespace

// The record is checked in full, and the findings come back in check order.
std::vector<InstrumentFinding> instrumentFindings(InstrumentParams params) { return Checker(params).run(); }

}  // namespace kettle
