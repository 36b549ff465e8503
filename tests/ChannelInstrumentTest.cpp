/*
 * Tests of ChannelInstrument, built from byte records assembled with InstrumentRecord and mostly
 * driven through the InstrumentUnderTest fixture. They cover the units each voice gets from a
 * record, how voices are given out and retriggered, controllers, when a voice ends, and the
 * arithmetic of the mix: output gain, linear voice sums and the two filter layouts. They also
 * cover per-voice LFO draws and bit-exact determinism on random records. Most tests build a
 * record, play notes, render blocks and compare them, and some reach into a voice to read or swap
 * its units. Tests that call createInstrument themselves pair it with destroyObject.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/GeneratorStates.h"
#include "tests/support/InstrumentFixture.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"

namespace kettle {
namespace {

using test::InstrumentRecord;
using test::InstrumentUnderTest;

// Record offset of the amplitude envelope, passed to record.envelope below.
constexpr int amp = InstrumentParams::ampEnvelopeOffset;

// The sounding voices, counted by their flags; the instrument's mask of
// them must say the same, voice by voice.
int activeCount(const InstrumentUnderTest& inst) {
    // Every call also checks the sounding mask: bit v of soundingVoices stands for voice v.
    int count = 0;
    for (int v = 0; v < ChannelInstrument::voiceCount; ++v) {
        count += inst.voice(v).active ? 1 : 0;
        EXPECT_EQ(((inst->soundingVoices >> v) & 1) != 0, inst.voice(v).active) << "voice " << v;
    }
    return count;
}

TEST(ChannelInstrument, CreateInstrumentBuildsTheUnitsOfEveryVoice) {
    InstrumentRecord record = InstrumentRecord::plain();
    // Kinds 1 and 2 are expected to build a saw and a pulse oscillator in every voice.
    record.oscillator(0, 1, 0.5f).oscillator(1, 10, 0.5f).oscillator(2, 2, 0.5f);
    // A negative filter kind leaves the slot empty; kind 3 is expected to build a high-pass
    // filter.
    record.filter(0, -1, 0.5f).filter(1, 3, 0.5f);
    record.mix(0.5f, 1.0f, 2, 0.25f, 0.75f, 0.5f);
    Instrument* instrument = createInstrument(record.data());
    ASSERT_NE(instrument, nullptr);
    auto* channel = dynamic_cast<ChannelInstrument*>(instrument);
    ASSERT_NE(channel, nullptr);
    for (const Voice& voice : channel->voices) {
        EXPECT_NE(dynamic_cast<SawOscillator*>(voice.oscillators[0]), nullptr);
        EXPECT_EQ(voice.oscillators[1], nullptr);  // kind 10: empty slot
        EXPECT_NE(dynamic_cast<PulseOscillator*>(voice.oscillators[2]), nullptr);
        EXPECT_EQ(voice.filters[0], nullptr);
        EXPECT_NE(dynamic_cast<HighPassFilter*>(voice.filters[1]), nullptr);
        EXPECT_FALSE(voice.active);
        EXPECT_EQ(voice.pan, 0.5f);
        // Both LFOs of a fresh voice still wait for their first draw.
        EXPECT_TRUE(voice.lfo1.drawPending);
        EXPECT_TRUE(voice.lfo2.drawPending);
    }
    // Volume starts at 0.1; the Controllers test expects the same value whenever controller 7 is
    // not sent.
    EXPECT_EQ(channel->volume, 0.1f);
    EXPECT_EQ(channel->modWheel, 0.0f);
    EXPECT_EQ(channel->pitchBend, 0.0f);
    // The send fields are expected to equal the third to sixth arguments of the mix call above.
    EXPECT_EQ(channel->fxBus, 2);
    EXPECT_EQ(channel->fxSend, 0.25f);
    EXPECT_EQ(channel->dryLevel, 0.75f);
    EXPECT_EQ(channel->reverbSend, 0.5f);
    destroyObject(instrument);
}

// mixesSilence lets the engine hand the mixer a block of +0 in place of
// mixVoices' block, so it may hold only when that block is +0 bit for bit:
// never with a sounding voice, nor with a gain that turns +0 into -0 or NaN.
TEST(ChannelInstrument, MixesSilenceOnlyWhenTheBlockWouldBePlusZero) {
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float outputGain;
        bool voiceSounds;
        bool silent;
    } cases[] = {
        {1.0f, false, true},      {0.0f, false, true},   {1.0f, true, false},
        {-0.0f, false, false},    {-1.0f, false, false}, {infinity, false, false},
        {std::numeric_limits<float>::quiet_NaN(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputGain);
        InstrumentRecord record = InstrumentRecord::plain();
        record.mix(0.5f, c.outputGain);
        Instrument* instrument = createInstrument(record.data());
        ASSERT_NE(instrument, nullptr);
        auto* channel = dynamic_cast<ChannelInstrument*>(instrument);
        ASSERT_NE(channel, nullptr);
        // One note is enough to make the block non-zero and mixesSilence false.
        if (c.voiceSounds) channel->noteEvent(NoteEvent{60, 100});
        EXPECT_EQ(channel->mixesSilence(), c.silent);
        float block[blockFloats];
        // Setting every byte to 0xff gives each float a NaN pattern, so a silent case passes only
        // if mixVoices writes every float.
        std::memset(block, 0xff, sizeof block);
        channel->mixVoices(block);
        bool allPlusZero = true;
        // value == 0.0f also holds for -0, so signbit is what tells -0 apart.
        for (float value : block) allPlusZero = allPlusZero && value == 0.0f && !std::signbit(value);
        // A non-silent case promises nothing about the block, so only silent cases are checked.
        if (c.silent) {
            EXPECT_TRUE(allPlusZero);
        }
        destroyObject(instrument);
    }
}

TEST(ChannelInstrument, VoicesAreGivenOutLowestFirstAndNeverStolen) {
    InstrumentUnderTest inst(InstrumentRecord::plain());
    // Notes 40 to 55 with velocities 10 to 25 fill voices 0 to 15 in order.
    for (uint8_t n = 0; n < 16; ++n) inst.noteOn(static_cast<uint8_t>(40 + n), static_cast<uint8_t>(10 + n));
    for (int v = 0; v < 16; ++v) {
        EXPECT_TRUE(inst.voice(v).active);
        EXPECT_EQ(inst.voice(v).note, 40 + v);
        EXPECT_EQ(inst.voice(v).velocity, 10 + v);
    }
    // With all sixteen voices busy, no held note is replaced.
    inst.noteOn(90);  // the seventeenth: dropped
    for (int v = 0; v < 16; ++v) EXPECT_EQ(inst.voice(v).note, 40 + v);

    // Free voices 5 and 2 (release 1: three blocks after the note-off).
    inst.render();
    inst.noteOff(45);
    inst.noteOff(42);
    // Four blocks cover the three release blocks plus the one in which the voice ends.
    for (int b = 0; b < 4; ++b) inst.render();
    EXPECT_EQ(activeCount(inst), 14);
    EXPECT_FALSE(inst.voice(2).active);
    EXPECT_FALSE(inst.voice(5).active);
    // The lowest free voice is taken first: voice 2 before voice 5.
    inst.noteOn(91);
    EXPECT_EQ(inst.voice(2).note, 91);
    inst.noteOn(92);
    EXPECT_EQ(inst.voice(5).note, 92);
    // No voice is free, so 93 is dropped and no voice changes its note.
    inst.noteOn(93);
    EXPECT_EQ(activeCount(inst), 16);
    for (int v = 0; v < 16; ++v) EXPECT_NE(inst.voice(v).note, 93);
}

TEST(ChannelInstrument, RetriggerKeepsTheVoiceAndItsFirstVelocity) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.envelope(amp, 0.5f, 0.0f, 1.0f, 0.2f, 1.0f);
    record.oscillator(0, 2, 0.5f, 1.0f, 0.5f);
    InstrumentUnderTest inst(record);
    inst.noteOn(60, 50);
    // Ten blocks bring the envelope to sustain; two blocks after the note-off it is still
    // releasing.
    for (int b = 0; b < 10; ++b) inst.render();
    inst.noteOff(60);
    inst.render();
    inst.render();
    Voice& voice = inst.voice(0);
    ASSERT_TRUE(voice.active);
    ASSERT_EQ(voice.ampEnvelope.stage, Envelope::releaseStage);
    const float reached = voice.ampEnvelope.value;
    auto* pulse = dynamic_cast<PulseOscillator*>(voice.oscillators[0]);
    ASSERT_NE(pulse, nullptr);
    // The polarity is set by hand, so a re-trigger of the pulse unit would show up as a change.
    pulse->polarity = -1.0f;
    const float gainBefore = voice.panner.leftGain;

    // The same note again reuses voice 0 instead of taking a second voice.
    inst.noteOn(60, 120);
    EXPECT_EQ(activeCount(inst), 1);
    // The voice keeps velocity 50, but the envelope gain follows 120: (120/127)^0.7 ≈ 0.961.
    EXPECT_EQ(voice.velocity, 50);
    EXPECT_EQ(voice.ampEnvelope.stage, Envelope::attackStage);
    EXPECT_EQ(voice.ampEnvelope.value, reached);  // restarts from where it stood
    EXPECT_FALSE(voice.ampEnvelope.released);
    EXPECT_EQ(voice.filterEnvelope.stage, Envelope::attackStage);
    EXPECT_EQ(pulse->polarity, -1.0f);          // only click oscillators fire again
    EXPECT_EQ(voice.panner.leftGain, gainBefore);  // glides on, no fade-in
    // The envelopes take the new velocity.
    EXPECT_NEAR(voice.ampEnvelope.velocityGain, std::pow(120.0 / 127.0, 0.7), 2e-6);
}

// Counts its triggers; stands in for whatever unit a slot's kind makes.
class RecordingOscillator final : public Oscillator {
public:
    void trigger(uint8_t note) override {
        ++triggers;
        lastNote = note;
    }
    // Ignores the buffer and gain and only counts calls.
    void render(float*, float) override { ++renders; }
    int triggers = 0;
    int renders = 0;
    int lastNote = -1;
};

TEST(ChannelInstrument, RetriggerFiresOnlyClickOscillatorsWithNoteZero) {
    InstrumentRecord record = InstrumentRecord::plain();
    // Slot 1 has kind 6, the kind that the retrigger below fires again.
    record.oscillator(0, 1, 0.5f).oscillator(1, 6, 0.5f).oscillator(2, 2, 0.5f);
    InstrumentUnderTest inst(record);
    Voice& voice = inst.voice(0);
    RecordingOscillator* units[3];
    // The units the record built are destroyed and replaced, so the voice now holds the recording
    // units.
    for (int k = 0; k < 3; ++k) {
        destroyObject(voice.oscillators[k]);
        units[k] = createObject<RecordingOscillator>();
        voice.oscillators[k] = units[k];
    }
    // A first note-on triggers every slot with the played note.
    inst.noteOn(64);
    for (RecordingOscillator* unit : units) {
        EXPECT_EQ(unit->triggers, 1);
        EXPECT_EQ(unit->lastNote, 64);
    }
    inst.render();
    for (RecordingOscillator* unit : units) EXPECT_EQ(unit->renders, 1);
    inst.noteOn(64, 90);  // retrigger: the slot whose record kind is 6 fires again
    EXPECT_EQ(units[0]->triggers, 1);
    EXPECT_EQ(units[1]->triggers, 2);
    // On a retrigger the unit is triggered with note 0, not with the played note.
    EXPECT_EQ(units[1]->lastNote, 0);
    EXPECT_EQ(units[2]->triggers, 1);
}

TEST(ChannelInstrument, NoteOffForANoteNoVoiceHoldsChangesNothing) {
    InstrumentUnderTest inst(InstrumentRecord::plain());
    inst.noteOn(60);
    inst.render();
    // Neither 61 nor 0 is held by any voice, so voice 0 keeps sustaining.
    inst.noteOff(61);
    inst.noteOff(0);
    EXPECT_EQ(activeCount(inst), 1);
    EXPECT_FALSE(inst.voice(0).ampEnvelope.released);
    EXPECT_FALSE(inst.voice(1).active);
}

TEST(ChannelInstrument, Controllers) {
    struct Case {
        uint8_t controller;
        uint16_t value;
        float volume;
        float modWheel;
    };
    // Controller 7 sets volume, and controller 1 sets modWheel, where 64 gives about 64/127 ≈
    // 0.504. Controllers 10 and 0 leave both fields at their defaults, even with a value of 200.
    const Case cases[] = {
        {7, 0, 0.0012346f, 0.0f}, {7, 127, 0.0999991f, 0.0f}, {7, 64, 0.011305f, 0.0f},
        {1, 64, 0.1f, 0.503936f}, {1, 127, 0.1f, 0.999998f},  {10, 50, 0.1f, 0.0f},
        {0, 200, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        InstrumentUnderTest inst(InstrumentRecord::plain());
        inst.controller(c.controller, c.value);
        EXPECT_NEAR(inst->volume, c.volume, 1e-6f) << int(c.controller) << " " << c.value;
        EXPECT_NEAR(inst->modWheel, c.modWheel, 1e-6f) << int(c.controller) << " " << c.value;
    }
}

TEST(ChannelInstrument, VoiceEndsAfterTheBlockInWhichItsEnvelopeFinishes) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.oscillator(0, 1, 0.5f);
    InstrumentUnderTest inst(record);
    inst.noteOn(69);
    inst.render();   // attack to 1
    inst.noteOff(69);
    inst.render();   // decay tick, then release
    inst.render();   // 0.5
    inst.render();   // 0
    // The envelope has reached 0, but the voice only ends once its value falls below 0.
    EXPECT_TRUE(inst.voice(0).active);
    const auto last = inst.render();  // below 0: finished
    EXPECT_FALSE(inst.voice(0).active);
    EXPECT_EQ(activeCount(inst), 0);
    float energy = 0.0f;
    for (float sample : last) energy += sample * sample;
    // The block in which the envelope finishes is still mixed in.
    EXPECT_GT(energy, 0.0f);  // the last block still sounds
    const auto after = inst.render();
    // From the next block on, the ended voice adds nothing.
    for (float sample : after) ASSERT_EQ(sample, 0.0f);
}

TEST(ChannelInstrument, SilentRecordStillOccupiesVoices) {
    InstrumentUnderTest inst(InstrumentRecord::plain());  // every kind 0
    inst.noteOn(50);
    for (int b = 0; b < 3; ++b) {
        // Kind-0 units make no sound, but the voice is held and released just like a sounding one.
        for (float sample : inst.render()) ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_TRUE(inst.voice(0).active);
    inst.noteOff(50);
    for (int b = 0; b < 4; ++b) inst.render();
    EXPECT_FALSE(inst.voice(0).active);
}

TEST(ChannelInstrument, NoSoundingVoiceWritesZeros) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.oscillator(0, 1, 0.5f).mix(0.5f, 9.05f);
    InstrumentUnderTest inst(record);
    // Without a note, the block stays zero even with a gain of 9.05.
    for (float sample : inst.render()) ASSERT_EQ(sample, 0.0f);
}

TEST(ChannelInstrument, OutputGainScalesTheSum) {
    InstrumentRecord unity = InstrumentRecord::plain();
    unity.oscillator(0, 1, 0.5f).oscillator(1, 2, 0.3f, 1.0f, 0.3f);
    // The copy differs only in its output gain.
    InstrumentRecord loud = unity;
    loud.mix(0.5f, 9.05f);
    InstrumentUnderTest a(unity), b(loud);
    a.noteOn(60);
    b.noteOn(60);
    a.noteOn(67);
    b.noteOn(67);
    for (int block = 0; block < 3; ++block) {
        const auto x = a.render();
        const auto y = b.render();
        // The check is exact: the loud block must be the unity block multiplied once by the gain.
        for (int i = 0; i < blockFloats; ++i) ASSERT_EQ(y[i], x[i] * 9.05f) << i;
    }
}

TEST(ChannelInstrument, VoicesAddLinearly) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.oscillator(0, 1, 0.5f).filter(0, 1, 0.6f, 0.2f);
    InstrumentUnderTest both(record), first(record), second(record);
    both.noteOn(60);
    both.noteOn(64);
    first.noteOn(60);
    second.noteOn(64);
    for (int block = 0; block < 3; ++block) {
        const auto sum = both.render();
        const auto a = first.render();
        const auto b = second.render();
        // The check is exact, so one voice's rendering must not depend on whether the other voice
        // sounds.
        for (int i = 0; i < blockFloats; ++i) ASSERT_EQ(sum[i], a[i] + b[i]) << i;
    }
}

// The filter layouts: parallel and series results against instruments that
// run one filter (or none) each.
TEST(ChannelInstrument, ParallelFilters) {
    // Two oscillators into filter slots of the given kinds, in parallel or in series depending on
    // the record's flag.
    auto withFilters = [](bool parallel, int32_t kind1, int32_t kind2) {
        InstrumentRecord record = InstrumentRecord::plain();
        record.oscillator(0, 1, 0.5f).oscillator(1, 2, 0.4f, 1.0f, 0.3f, 7.0f);
        record.filter(0, kind1, 0.45f, 0.3f).filter(1, kind2, 0.7f, 0.6f);
        record.setByte(InstrumentParams::parallelFiltersOffset, parallel ? 1 : 0);
        return record;
    };
    struct Case {
        const char* name;
        InstrumentRecord record;
        InstrumentRecord partA;
        InstrumentRecord partB;  // the result is partA + partB
    };
    // The parallel layout is checked against a sum of two instruments: with only filter 1, the dry
    // path plus filter 1 alone; with both filters, each filter alone.
    const Case cases[] = {
        {"filter 1 only: dry plus filtered", withFilters(true, 1, 0), withFilters(false, 0, 0),
         withFilters(false, 1, 0)},
        {"both filters: F1 plus F2", withFilters(true, 1, 2), withFilters(false, 1, 0), withFilters(false, 0, 2)},
    };
    for (const Case& c : cases) {
        InstrumentUnderTest whole(c.record), a(c.partA), b(c.partB);
        for (InstrumentUnderTest* inst : {&whole, &a, &b}) inst->noteOn(57);
        for (int block = 0; block < 4; ++block) {
            const auto sum = whole.render();
            const auto x = a.render();
            const auto y = b.render();
            // A tolerance instead of equality, since the instrument may add the two paths in
            // another order than this sum.
            for (int i = 0; i < blockFloats; ++i) ASSERT_NEAR(sum[i], x[i] + y[i], 1e-6f) << c.name << " " << i;
        }
    }

    // Equal results, bit for bit.
    struct Same {
        const char* name;
        InstrumentRecord a, b;
    };
    // When filter 1 is empty, the two layouts must give identical bits.
    const Same same[] = {
        {"no filters: parallel = series", withFilters(true, 0, 0), withFilters(false, 0, 0)},
        {"filter 2 only: parallel = series", withFilters(true, 0, 2), withFilters(false, 0, 2)},
    };
    for (const Same& s : same) {
        InstrumentUnderTest a(s.a), b(s.b);
        a.noteOn(57);
        b.noteOn(57);
        for (int block = 0; block < 4; ++block) EXPECT_EQ(a.render(), b.render()) << s.name;
    }

    // Series: filter 2 runs on filter 1's output.
    InstrumentUnderTest series(withFilters(false, 1, 2)), parallel(withFilters(true, 1, 2));
    series.noteOn(57);
    parallel.noteOn(57);
    // With both filters present, series and parallel already differ in the first block.
    EXPECT_NE(series.render(), parallel.render());
}

TEST(ChannelInstrument, RandomPerVoiceLfoDrawsOncePerVoice) {
    InstrumentRecord record = InstrumentRecord::plain();
    // Waveform 9 is the per-voice random LFO this test is named after.
    record.lfo(InstrumentParams::lfo1Offset, 9, 0.1f);
    InstrumentUnderTest inst(record);
    // Resetting the generator states makes the drawn values below reproducible.
    resetGeneratorStates();
    inst.noteOn(60);
    inst.render();
    const float first = inst.voice(0).lfo1.value;
    EXPECT_FLOAT_EQ(first, -0.5897996425628662f);
    inst.noteOff(60);
    for (int b = 0; b < 5; ++b) inst.render();
    ASSERT_FALSE(inst.voice(0).active);
    // Voice 0 is reused and keeps its earlier draw, while voice 1 makes its first.
    inst.noteOn(62);  // voice 0 again
    inst.noteOn(64);  // voice 1, first note
    inst.render();
    EXPECT_EQ(inst.voice(0).lfo1.value, first);
    EXPECT_FLOAT_EQ(inst.voice(1).lfo1.value, -0.6289780139923096f);
}

TEST(ChannelInstrument, NoteStartRestartsLfoPhaseAndFadesIn) {
    InstrumentRecord record = InstrumentRecord::plain();
    record.oscillator(0, 1, 0.5f).lfo(InstrumentParams::lfo2Offset, 7, 1.0f);
    InstrumentUnderTest inst(record);
    inst.noteOn(60);
    for (int b = 0; b < 3; ++b) inst.render();
    inst.noteOff(60);
    for (int b = 0; b < 5; ++b) inst.render();
    ASSERT_FALSE(inst.voice(0).active);
    // The panner gains still hold their last values after the voice has ended.
    EXPECT_NE(inst.voice(0).panner.leftGain, 0.0f);
    // A fresh note on a free voice resets the LFO phase, the panner gains and the amplitude
    // envelope to 0. A retrigger instead lets the panner glide on.
    inst.noteOn(61);
    EXPECT_EQ(inst.voice(0).lfo2.phase, 0.0f);
    EXPECT_EQ(inst.voice(0).panner.leftGain, 0.0f);
    EXPECT_EQ(inst.voice(0).panner.rightGain, 0.0f);
    EXPECT_EQ(inst.voice(0).ampEnvelope.value, 0.0f);
}

// Records of arbitrary bytes: kinds, waveforms, routings and floats of any
// value (NaN and infinities included) must not make the engine misbehave.
// Arbitrary records (every byte random, and half of the time small kinds,
// sources and destinations so that units and routings exist) render without
// reading or writing outside the instrument (the sanitizer build checks
// that), and deterministically: two instruments built from the same record
// and played alike render the same bits.
TEST(ChannelInstrument, ArbitraryRecordsAreSafe) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator, so every run draws the same records and events.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    using P = InstrumentParams;
    for (int trial = 0; trial < 40; ++trial) {
        InstrumentRecord record;
        // Only the top byte of each draw is kept, since the low bits of this generator repeat
        // quickly.
        for (int i = 0; i < P::bytes; ++i) record.setByte(i, static_cast<uint8_t>(next() >> 24));
        // On even trials, kinds, mod routings and LFO waveforms are forced into small ranges so
        // that units and routings actually exist.
        if (trial % 2 == 0) {
            for (int k = 0; k < P::oscillatorCount; ++k) {
                record.setI32(P::oscillatorsOffset + OscillatorParams::bytes * k + OscillatorParams::kindOffset,
                              static_cast<int32_t>(next() % 4));
            }
            for (int j = 0; j < P::filterCount; ++j) {
                record.setI32(P::filtersOffset + FilterParams::bytes * j + FilterParams::kindOffset,
                              static_cast<int32_t>(next() % 6));
            }
            for (int s = 0; s < P::modSlotCount; ++s) {
                const int slot = P::modSlotsOffset + ModSlot::bytes * s;
                record.setI32(slot + ModSlot::sourceOffset, static_cast<int32_t>(next() % 12));
                record.setI32(slot + ModSlot::destinationOffset, static_cast<int32_t>(next() % 12));
            }
            record.setI32(P::lfo1Offset + LfoParams::waveformOffset, static_cast<int32_t>(next() % 11));
            record.setI32(P::lfo2Offset + LfoParams::waveformOffset, static_cast<int32_t>(next() % 11));
        }
        InstrumentUnderTest first(record);
        InstrumentUnderTest second(record);
        for (int b = 0; b < 20; ++b) {
            const auto note = static_cast<uint8_t>(next() % 128);
            const auto velocity = static_cast<uint8_t>(next() % 128);
            const auto released = static_cast<uint8_t>(next() % 128);
            const auto controller = static_cast<uint8_t>(next() % 8);
            const auto value = static_cast<uint16_t>(next() % 256);
            // Bends range over about −4 to +4.
            const float bend = static_cast<float>(static_cast<int16_t>(next())) / 8192.0f;
            // Both instruments get the identical sequence of events.
            for (InstrumentUnderTest* inst : {&first, &second}) {
                inst->noteOn(note, velocity);
                if (b % 3 == 0) inst->noteOff(released);
                inst->controller(controller, value);
                (*inst)->pitchBend = bend;
            }
            const auto one = first.render();
            const auto other = second.render();
            // memcmp compares bits, so NaN samples must match too, where == would fail.
            ASSERT_EQ(std::memcmp(one.data(), other.data(), sizeof one), 0) << "trial " << trial << ", block " << b;
        }
    }
}

}  // namespace
}  // namespace kettle
