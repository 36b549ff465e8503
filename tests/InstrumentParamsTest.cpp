/*
 * Checks that InstrumentParams reads each field of an instrument record from the right byte. The
 * first test writes every tested field at a byte offset typed out by hand, using the format's
 * store helpers. It then reads each one back through its accessor and compares the result with
 * what was stored. The record starts one byte into its buffer, so every read is unaligned. The
 * second test sets the single-byte flags one at a time and checks that each setting turns on only
 * its own flag.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "format/InstrumentParams.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

// Every field written at its byte offset, spelled out here independently of
// the offset constants, and read back through the accessors from a record
// that starts at an odd address.
struct FieldCase {
    // Byte offset from the start of the record. The oscillator blocks are 28 bytes apart (0, 28,
    // 56), the filters 16 (84, 100), the envelopes 24 (120, 144), the LFOs 8 (168, 176) and the
    // mod slots 12, so slot 15 starts at 184 + 15 × 12 = 364.
    int offset;
    // Chooses between storeI32 and storeF32, and decides whether the expected value is rounded to
    // float first.
    bool isInteger;
    double value;
    // Lambdas return double, so integer kinds and float settings can be compared through one type
    // without losing any exact integer value.
    std::function<double(const InstrumentParams&)> read;
};

TEST(InstrumentParams, EveryFieldIsReadFromItsOffset) {
    const std::vector<FieldCase> cases = {
        {0, true, 7, [](const InstrumentParams& p) { return p.oscillator(0).kind(); }},
        {4, false, 0.25, [](const InstrumentParams& p) { return p.oscillator(0).transpose(); }},
        {8, false, 0.015, [](const InstrumentParams& p) { return p.oscillator(0).detune(); }},
        {12, false, 1.0, [](const InstrumentParams& p) { return p.oscillator(0).keyTrack(); }},
        {16, false, 0.3, [](const InstrumentParams& p) { return p.oscillator(0).shape(); }},
        {24, false, 0.57, [](const InstrumentParams& p) { return p.oscillator(0).level(); }},
        {28, true, 2, [](const InstrumentParams& p) { return p.oscillator(1).kind(); }},
        {36, false, -0.005, [](const InstrumentParams& p) { return p.oscillator(1).detune(); }},
        {52, false, 0.555, [](const InstrumentParams& p) { return p.oscillator(1).level(); }},
        {56, true, 9, [](const InstrumentParams& p) { return p.oscillator(2).kind(); }},
        {60, false, 0.125, [](const InstrumentParams& p) { return p.oscillator(2).transpose(); }},
        {64, false, 0.055, [](const InstrumentParams& p) { return p.oscillator(2).detune(); }},
        {68, false, 0.5, [](const InstrumentParams& p) { return p.oscillator(2).keyTrack(); }},
        {72, false, 0.7, [](const InstrumentParams& p) { return p.oscillator(2).shape(); }},
        {80, false, 0.525, [](const InstrumentParams& p) { return p.oscillator(2).level(); }},
        {84, true, 1, [](const InstrumentParams& p) { return p.filter(0).kind(); }},
        {88, false, 0.185, [](const InstrumentParams& p) { return p.filter(0).cutoff(); }},
        {92, false, 0.2, [](const InstrumentParams& p) { return p.filter(0).resonance(); }},
        {96, false, 0.01, [](const InstrumentParams& p) { return p.filter(0).envAmount(); }},
        {100, true, 4, [](const InstrumentParams& p) { return p.filter(1).kind(); }},
        {104, false, 0.1, [](const InstrumentParams& p) { return p.filter(1).cutoff(); }},
        {108, false, 0.5, [](const InstrumentParams& p) { return p.filter(1).resonance(); }},
        {112, false, -0.3, [](const InstrumentParams& p) { return p.filter(1).envAmount(); }},
        {120, false, 1.0, [](const InstrumentParams& p) { return p.ampEnvelope().attack(); }},
        {124, false, 0.1, [](const InstrumentParams& p) { return p.ampEnvelope().decay(); }},
        {128, false, 0.95, [](const InstrumentParams& p) { return p.ampEnvelope().sustain(); }},
        {132, false, 0.77, [](const InstrumentParams& p) { return p.ampEnvelope().release(); }},
        {136, false, 0.45, [](const InstrumentParams& p) { return p.ampEnvelope().velocitySense(); }},
        {144, false, 0.5, [](const InstrumentParams& p) { return p.filterEnvelope().attack(); }},
        {148, false, 0.3, [](const InstrumentParams& p) { return p.filterEnvelope().decay(); }},
        {152, false, 0.9, [](const InstrumentParams& p) { return p.filterEnvelope().sustain(); }},
        {156, false, 0.4, [](const InstrumentParams& p) { return p.filterEnvelope().release(); }},
        {160, false, 0.35, [](const InstrumentParams& p) { return p.filterEnvelope().velocitySense(); }},
        {168, true, 9, [](const InstrumentParams& p) { return p.lfo1().waveform(); }},
        {172, false, 0.1, [](const InstrumentParams& p) { return p.lfo1().rate(); }},
        {176, true, 5, [](const InstrumentParams& p) { return p.lfo2().waveform(); }},
        {180, false, 0.2, [](const InstrumentParams& p) { return p.lfo2().rate(); }},
        {184, true, 1, [](const InstrumentParams& p) { return p.modSlot(0).source(); }},
        {188, true, 8, [](const InstrumentParams& p) { return p.modSlot(0).destination(); }},
        {192, false, 0.525, [](const InstrumentParams& p) { return p.modSlot(0).amount(); }},
        {364, true, 10, [](const InstrumentParams& p) { return p.modSlot(15).source(); }},
        {368, true, 3, [](const InstrumentParams& p) { return p.modSlot(15).destination(); }},
        {372, false, -0.75, [](const InstrumentParams& p) { return p.modSlot(15).amount(); }},
        {376, false, 0.5, [](const InstrumentParams& p) { return p.pan(); }},
        {380, false, 9.05, [](const InstrumentParams& p) { return p.outputGain(); }},
        {384, true, -1, [](const InstrumentParams& p) { return p.fxBus(); }},
        {388, false, 0.8, [](const InstrumentParams& p) { return p.fxSend(); }},
        {392, false, 0.9, [](const InstrumentParams& p) { return p.dryLevel(); }},
        {396, false, 0.98, [](const InstrumentParams& p) { return p.reverbSend(); }},
    };

    // The record takes 400 bytes (the last field starts at 396 and is 4 bytes wide), plus one
    // leading byte that pushes the record onto an odd address.
    std::vector<uint8_t> storage(1 + 400, 0);
    uint8_t* record = storage.data() + 1;
    for (const FieldCase& field : cases) {
        if (field.isInteger) {
            // Integer values here, including the fxBus value of -1, convert to int32 exactly.
            storeI32(record + field.offset, static_cast<int32_t>(field.value));
        } else {
            storeF32(record + field.offset, static_cast<float>(field.value));
        }
    }
    // Built over the same bytes after every field has been stored. Offsets the table leaves out
    // stay zero.
    const InstrumentParams params{record};
    for (const FieldCase& field : cases) {
        // A float field can only hold the value rounded to float, so 0.1 is expected as float(0.1)
        // widened back to double. Comparing with the double 0.1 would fail even though the field
        // reads correctly.
        const double expected = field.isInteger ? field.value : static_cast<double>(static_cast<float>(field.value));
        EXPECT_EQ(field.read(params), expected) << "field at offset " << field.offset;
    }
}

// The flags at 140 and 141, and at 164 and 165, are next to each other. So a read that looked at a
// wider unit than its own byte would change with its neighbour, and the cross-check below would
// catch it.
TEST(InstrumentParams, FlagBytesAreReadOnTheirOwn) {
    std::vector<uint8_t> storage(1 + 400, 0);
    uint8_t* record = storage.data() + 1;
    // Built before any flag is set. The lambdas capture it by reference and read the live bytes,
    // so each change to record shows up on the next read.
    const InstrumentParams params{record};
    struct FlagCase {
        int offset;
        std::function<bool()> read;
    };
    const FlagCase flags[] = {
        {116, [&] { return params.parallelFilters(); }},
        {140, [&] { return params.ampEnvelope().releaseAfterAttack(); }},
        {141, [&] { return params.ampEnvelope().timedGate(); }},
        {164, [&] { return params.filterEnvelope().releaseAfterAttack(); }},
        {165, [&] { return params.filterEnvelope().timedGate(); }},
    };
    for (const FlagCase& flag : flags) {
        // Every flag must read false while its byte is zero, before this loop step sets it.
        EXPECT_FALSE(flag.read()) << flag.offset;
        // The value 0x80 has its low bit clear, so a flag read that tested only bit 0 would miss
        // it.
        record[flag.offset] = 0x80;  // any non-zero value sets a flag
        // After one byte is set, every flag is read again, and only the flag at that offset may be
        // true.
        for (const FlagCase& other : flags) EXPECT_EQ(other.read(), other.offset == flag.offset) << flag.offset;
        // Cleared so that the next step starts from an all-zero record.
        record[flag.offset] = 0;
    }
}

}  // namespace
}  // namespace kettle
