// kettle-unit-tables: prints the tables of song/README.md's "What the numbers
// mean" in Markdown, every number from the musician's units library, so the
// reference never holds a hand-worked value.

#include <cstdio>
#include <initializer_list>
#include <string>

#include "format/SongImageWriter.h"
#include "musicunits/EnvelopeTiming.h"
#include "musicunits/MusicUnits.h"
#include "musicunits/SettingMeanings.h"

using namespace kettle;
using namespace kettle::music;

namespace {

// Prints Markdown tables to standard output, one per section, in the order main calls them. Each
// row takes a fixed input value and passes it through a music-units conversion, then through one
// of the text formatters. Every table after the first begins with a blank line so the tables stay
// apart. timeOrNever prints "never" for an envelope time that has no value.
std::string timeOrNever(const std::optional<double>& ms) { return ms ? millisecondsText(*ms) : "never"; }

void levels() {
    std::printf("| sustain or envelope level | loudness |\n|---|---|\n");
    for (float v : {1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.7f, 0.5f, 0.25f, 0.0f}) {
        std::printf("| %g | %s |\n", v, decibelText(envelopeLevelDb(v)).c_str());
    }
    std::printf("\n| dryLevel, fxSend, reverbSend, return, toReverb | gain |\n|---|---|\n");
    for (float v : {1.0f, 0.95f, 0.9f, 0.8f, 0.7f, 0.5f, 0.0f}) {
        std::printf("| %g | %s |\n", v, decibelText(mixLevelDb(v)).c_str());
    }
    // Each velocity column applies the same sensitivity to a fixed velocity, so a sense of 0 shows
    // how loudness stays put as velocity drops.
    std::printf("\n| velocitySense | velocity 100 | velocity 64 | velocity 32 |\n|---|---|---|---|\n");
    for (float sense : {0.0f, 0.3f, 0.6f, 1.0f}) {
        std::printf("| %g | %s | %s | %s |\n", sense, decibelText(velocityDb(100, sense)).c_str(),
                    decibelText(velocityDb(64, sense)).c_str(), decibelText(velocityDb(32, sense)).c_str());
    }
}

void speeds() {
    std::printf("\n| speed | attack: 0 to full level | decay: full level to 0 | release: full level to the end |\n"
                "|---|---|---|---|\n");
    for (float s : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}) {
        // One call gives all three columns, because the same speed goes to the attack, decay and
        // release arguments; the third argument stays 0 in every row.
        const EnvelopeTimes times = envelopeTimes(s, s, 0.0f, s);
        std::printf("| %g | %s | %s | %s |\n", s, timeOrNever(times.attackMs).c_str(),
                    timeOrNever(times.decayMs).c_str(), timeOrNever(times.releaseMs).c_str());
    }
}

void filters() {
    std::printf("\n| cutoff | Hz |\n|---|---|\n");
    for (float c : {-0.25f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}) {
        std::printf("| %g | %s |\n", c, hertzText(cutoffHz(c)).c_str());
    }
    std::printf("\n| resonance | Q | low-pass gain at the cutoff |\n|---|---|---|\n");
    for (float r : {0.0f, 0.1f, 0.2f, 0.3f, 0.5f, 1.0f, 2.0f}) {
        // The gain column is Q itself in decibels.
        std::printf("| %g | %.3g | %s |\n", r, filterQ(r), decibelText(decibels(filterQ(r))).c_str());
    }
}

void lfos() {
    std::printf("\n| LFO rate | Hz | one cycle |\n|---|---|---|\n");
    for (float r : {0.01f, 0.02f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f, 2.0f, 5.0f, 10.766f}) {
        // A cycle lasts 1000 / Hz milliseconds, so a rate of 2 Hz would print 500 ms.
        std::printf("| %g | %s | %s |\n", r, hertzText(lfoHz(r)).c_str(), millisecondsText(1000.0 / lfoHz(r)).c_str());
    }
}

// Rewrites the caller's bytes in place, with key tracking fixed at 1, and wraps them, so each
// row's three calls reuse one buffer.
OscillatorParams slot(uint8_t* bytes, int32_t kind, float shape) {
    storeI32(bytes + OscillatorParams::kindOffset, kind);
    storeF32(bytes + OscillatorParams::keyTrackOffset, 1.0f);
    storeF32(bytes + OscillatorParams::shapeOffset, shape);
    return OscillatorParams{bytes};
}

void oscillators() {
    // Zero-filled, so every field that slot leaves alone reads as 0.
    uint8_t bytes[OscillatorParams::bytes] = {};
    std::printf("\n| note | saw, pulse, parabolic-sine | pluck (shape 0.5) | band-noise centre |\n|---|---|---|---|\n");
    for (int note : {36, 48, 60, 69, 72, 84, 96}) {
        const auto n = static_cast<uint8_t>(note);
        // Kind 5 is the band-pass noise of BandNoiseOscillator. Kind 1 stands for the whole saw,
        // pulse and parabolic-sine column.
        std::printf("| %d | %s | %s | %s |\n", note, hertzText(oscillatorSound(slot(bytes, 1, 0.5f), n).hz).c_str(),
                    hertzText(oscillatorSound(slot(bytes, 7, 0.5f), n).hz).c_str(),
                    hertzText(oscillatorSound(slot(bytes, 5, 0.5f), n).hz).c_str());
    }
    std::printf("\n| high-noise shape | corner |\n|---|---|\n");
    for (float s : {0.0f, 0.25f, 0.5f, 0.6f, 0.75f, 0.9f, 0.993f}) {
        // The corner is measured at note 60 only, so that just the shape changes.
        std::printf("| %g | %s |\n", s, hertzText(oscillatorSound(slot(bytes, 9, s), 60).hz).c_str());
    }
    std::printf("\n| click shape | burst |\n|---|---|\n");
    for (float s : {0.0f, 0.01f, 0.02f, 0.1f, 0.5f, 1.0f}) {
        // Kind 6 is the click, which ClickOscillator makes roundToInt(shape × 512) + 1 samples
        // long; shape 0.01 gives roundToInt(5.12) + 1 = 6 samples.
        std::printf("| %g | %s |\n", s, millisecondsText(oscillatorSound(slot(bytes, 6, s), 60).burstMs).c_str());
    }
}

void pans() {
    std::printf("\n| pan | left | right |\n|---|---|---|\n");
    for (float p : {0.0f, 0.25f, 0.35f, 0.5f, 0.65f, 0.75f, 1.0f}) {
        // Each row shows both channel gains for one pan position, from fully left (0) to fully
        // right (1).
        const PanGains gains = panGains(p);
        std::printf("| %g | %s | %s |\n", p, decibelText(gains.leftDb).c_str(), decibelText(gains.rightDb).c_str());
    }
}

}  // namespace

int main() {
    levels();
    speeds();
    filters();
    lfos();
    oscillators();
    pans();
    return 0;
}
