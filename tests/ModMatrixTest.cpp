/*
 * Checks the modulation matrix by building an instrument record, playing one note, rendering and
 * reading voice 0's oscillators, filters, pan and panner. Each test builds the record first, sets
 * the wheel or bend before noteOn, then renders, so the sources are in place when the routings
 * run. Expected values are worked by hand from the record's numbers: base settings plus amount ×
 * source for each routing that applies.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/GeneratorStates.h"
#include "instrument/ModMatrix.h"
#include "instrument/ParameterStep.h"
#include "tests/support/InstrumentFixture.h"

namespace kettle {
namespace {

using test::InstrumentRecord;
using test::InstrumentUnderTest;

// Record 0 of the song: three plucked strings through one low-pass, with the
// key and the velocity opening the filter and LFO 1 (one random value per
// voice) moving the pan.
InstrumentRecord songRecordZero() {
    InstrumentRecord r;
    r.oscillator(0, 7, 0.57f, 1.0f, 0.0f, 0.015f);
    r.oscillator(1, 7, 0.555f, 1.0f, 0.0f, -0.005f);
    r.oscillator(2, 7, 0.525f, 1.0f, 0.0f, 0.055f);
    r.filter(0, 1, 0.185f, 0.0f, 0.01f);
    r.filter(1, 0, 0.1f, 0.5f, 0.0f);
    r.envelope(InstrumentParams::ampEnvelopeOffset, 1.0f, 0.0f, 1.0f, 0.77f);
    r.envelope(InstrumentParams::filterEnvelopeOffset, 0.5f, 0.3f, 0.9f, 0.4f);
    r.lfo(InstrumentParams::lfo1Offset, 9, 0.1f);
    r.lfo(InstrumentParams::lfo2Offset, 0, 0.1f);
    r.modSlot(0, 1, 8, 0.525f);
    r.modSlot(1, 6, 8, 0.6f);
    r.modSlot(2, 4, 10, 0.06f);
    r.modSlot(3, 0, 6, 1.0f);  // source 0: off
    r.modSlot(4, 3, 0, 1.0f);  // destination 0: off
    r.mix(0.5f, 1.0f, 2, 1.0f, 1.0f, 0.98f);
    return r;
}

TEST(ModMatrix, SongRecordZeroOpensTheFilterWithKeyAndVelocity) {
    resetGeneratorStates();
    InstrumentUnderTest inst(songRecordZero());
    inst.noteOn(60, 100);
    inst.render();
    const Voice& voice = inst.voice(0);
    ASSERT_NE(voice.filters[0], nullptr);
    EXPECT_EQ(voice.filters[1], nullptr);
    // Filter envelope after one tick: attack 0.5 gives 1/64, velocity ignored.
    const float envelope2 = voice.filterEnvelope.output();
    EXPECT_FLOAT_EQ(envelope2, 1.0f / 64.0f);
    // The 0.714844 is the key and velocity routings on the 1/128 scale: (60 × 0.525 + 100 × 0.6) /
    // 128 = 91.5 / 128 = 0.71484375, added to the base 0.185 and 0.01 × the filter envelope.
    EXPECT_NEAR(voice.filters[0]->cutoff, 0.185f + 0.01f * envelope2 + 0.714844f, 1e-6f);
    EXPECT_EQ(voice.filters[0]->resonance, 0.0f);
    // LFO 1 drew the voice's value; 0.06 of it moves the pan.
    EXPECT_NE(voice.lfo1.value, 0.0f);
    // The pan moves by slot 2's amount times LFO 1's value, so the check holds whatever value LFO
    // 1 drew for this voice.
    EXPECT_FLOAT_EQ(voice.pan, 0.5f + 0.06f * voice.lfo1.value);
    EXPECT_EQ(voice.panner.pan, voice.pan);
    EXPECT_EQ(voice.panner.amplitude, voice.ampEnvelope.output());
}

// Saws in slots 1 and 3 (slot 2 empty), one filter, wheel fully up; each case
// adds routings and states how far each target moves from its base.
TEST(ModMatrix, RoutingsMoveTheirDestinations) {
    struct Slot {
        int32_t source, destination;
        float amount;
    };
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        float pitchBend;
        float pitch1, pitch3, shape1, shape3, cutoff, pan;  // changes from the base values
    };
    // Controller 1 at 127 scaled by 0.007874 gives 0.999998, just under 1, so a wheel routing of
    // amount a moves its target by almost exactly a.
    const float wheel = 127 * 0.007874f;
    // The lowest bend, −4 × 0.015625 = −0.0625, is 8 / 128, eight semitones on the pitch scale
    // where note 60 is 60/128.
    const float bend = -4.0f * 0.015625f;
    const Case cases[] = {
        {"no routings", {}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"source 0 is off", {{0, 6, 1.0f}, {0, 2, 1.0f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"destination 0 is off", {{3, 0, 1.0f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"unknown source adds 0", {{11, 8, 1.0f}, {-3, 2, 1.0f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"unknown destination does nothing", {{8, 11, 1.0f}, {8, -1, 1.0f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"all pitches skip the missing oscillator", {{8, 1, 0.5f}}, 0.0f, 0.5f * wheel, 0.5f * wheel, 0, 0, 0, 0},
        {"pitch of the missing oscillator 2", {{8, 3, 0.5f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"pitch 1 and pitch 3", {{8, 2, 0.25f}, {8, 4, -0.125f}}, 0.0f, 0.25f * wheel, -0.125f * wheel, 0, 0, 0, 0},
        {"shapes", {{8, 5, 0.2f}, {8, 6, 1.0f}, {8, 7, 0.3f}}, 0.0f, 0, 0, 0.2f * wheel, 0.3f * wheel, 0, 0},
        {"missing filter 2", {{8, 9, 1.0f}}, 0.0f, 0, 0, 0, 0, 0, 0},
        {"key and velocity use 1/128", {{1, 8, 0.525f}, {6, 8, 0.6f}}, 0.0f, 0, 0, 0, 0, 0.714844f, 0},
        {"two pans add up past 1", {{8, 10, 0.3f}, {8, 10, 0.4f}}, 0.0f, 0, 0, 0, 0, 0, 0.7f * wheel},
        {"lowest bend drops every pitch by 8 semitones", {}, -4.0f, bend, bend, 0, 0, 0, 0},
        {"bend as a source", {{7, 8, 0.1f}}, 2.0f, 2.0f * 0.015625f, 2.0f * 0.015625f, 0, 0, 0.2f, 0},
        {"wheel alone", {{8, 8, 0.1f}}, 0.0f, 0, 0, 0, 0, 0.1f * wheel, 0},
    };

    auto baseRecord = [] {
        InstrumentRecord r = InstrumentRecord::plain();
        r.oscillator(0, 1, 0.5f, 1.0f, 0.1f, 0.5f, 0.01f);
        r.oscillator(2, 2, 0.5f, 0.5f, 0.4f);
        r.filter(0, 1, 0.3f, 0.2f, 0.5f);
        r.envelope(InstrumentParams::filterEnvelopeOffset, 1.0f, 0.0f, 1.0f, 0.5f);
        return r;
    };
    // Base values for note 60: pitch = key × keyTrack + detune / 128 + transpose.
    const float key = 60.0f / 128.0f;
    // Oscillator 1 tracks the key fully, adds its detune of 0.5 on the 1/128 scale and its
    // transpose of 0.01.
    const float basePitch1 = key * 1.0f + 0.5f * 0.0078125f + 0.01f;
    // Oscillator 3 tracks the key at half strength and adds no detune or transpose.
    const float basePitch3 = key * 0.5f;
    const float baseCutoff = 1.0f * 0.5f + 0.3f;  // filter envelope at 1 after one tick

    for (const Case& c : cases) {
        InstrumentRecord record = baseRecord();
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            // A case's routings fill slots 5 upward in order, so a case with two routings into one
            // destination shows that they add.
            record.modSlot(static_cast<int>(i) + 5, c.slots[i].source, c.slots[i].destination, c.slots[i].amount);
        }
        InstrumentUnderTest inst(record);
        // The wheel and the bend are set before noteOn, so the first render already sees them.
        inst.controller(1, 127);
        inst->pitchBend = c.pitchBend;
        inst.noteOn(60, 100);
        inst.render();
        const Voice& voice = inst.voice(0);
        // Oscillator 2 and filter 2 are absent, which is why routings aimed at them leave every
        // checked value at its base.
        ASSERT_EQ(voice.oscillators[1], nullptr);
        ASSERT_EQ(voice.filters[1], nullptr);
        EXPECT_NEAR(voice.oscillators[0]->pitch, basePitch1 + c.pitch1, 1e-6f) << c.name;
        EXPECT_NEAR(voice.oscillators[2]->pitch, basePitch3 + c.pitch3, 1e-6f) << c.name;
        EXPECT_NEAR(voice.oscillators[0]->shape, 0.1f + c.shape1, 1e-6f) << c.name;
        EXPECT_NEAR(voice.oscillators[2]->shape, 0.4f + c.shape3, 1e-6f) << c.name;
        EXPECT_NEAR(voice.filters[0]->cutoff, baseCutoff + c.cutoff, 1e-6f) << c.name;
        EXPECT_EQ(voice.filters[0]->resonance, 0.2f) << c.name;
        EXPECT_NEAR(voice.pan, 0.5f + c.pan, 1e-6f) << c.name;
        EXPECT_EQ(voice.panner.pan, voice.pan) << c.name;
    }
}

TEST(ModMatrix, EnvelopeAndLfoSourcesReadThisBlocksValues) {
    InstrumentRecord r = InstrumentRecord::plain();
    r.oscillator(0, 1, 0.5f);
    r.envelope(InstrumentParams::ampEnvelopeOffset, 0.5f, 0.0f, 1.0f, 0.5f);
    r.envelope(InstrumentParams::filterEnvelopeOffset, 0.25f, 0.0f, 1.0f, 0.5f);
    r.lfo(InstrumentParams::lfo1Offset, 7, 2.0f);
    r.lfo(InstrumentParams::lfo2Offset, 1, 3.0f);
    r.modSlot(0, 2, 5, 1.0f);   // envelope 1 → shape 1
    r.modSlot(1, 3, 10, 1.0f);  // envelope 2 → pan
    r.modSlot(2, 4, 2, 1.0f);   // lfo 1 → pitch 1
    r.modSlot(3, 10, 2, 1.0f);  // lfo 2 × wheel → pitch 1
    r.modSlot(4, 9, 5, 1.0f);   // lfo 1 × wheel → shape 1
    r.modSlot(5, 5, 5, 1.0f);   // lfo 2 → shape 1
    InstrumentUnderTest inst(r);
    inst.controller(1, 64);
    // The wheel is read back from the instrument rather than worked out, so the expected values
    // follow whatever scale controller 64 maps to.
    const float wheel = inst->modWheel;
    inst.noteOn(72, 127);
    for (int b = 0; b < 3; ++b) {
        inst.render();
        const Voice& voice = inst.voice(0);
        const float lfo1 = voice.lfo1.value, lfo2 = voice.lfo2.value;
        EXPECT_NEAR(voice.oscillators[0]->shape,
                    voice.ampEnvelope.output() + lfo1 * wheel + lfo2, 1e-6f) << b;
        EXPECT_NEAR(voice.pan, 0.5f + voice.filterEnvelope.output(), 1e-6f) << b;
        // Pitch 1 gets LFO 1 directly and LFO 2 scaled by the wheel, the reverse of the shape
        // routings, so a swap of the two LFO sources would fail one of the checks.
        EXPECT_NEAR(voice.oscillators[0]->pitch, 72.0f / 128.0f + lfo1 + lfo2 * wheel, 1e-6f) << b;
        // With attack 0.5 the amp envelope climbs 1/64 each block, giving (b + 1)/64 after block
        // b, so the shape check shows the sources use this block's envelope value and not the
        // previous one.
        EXPECT_FLOAT_EQ(voice.ampEnvelope.output(), static_cast<float>(b + 1) / 64.0f);
    }
}

}  // namespace
}  // namespace kettle
