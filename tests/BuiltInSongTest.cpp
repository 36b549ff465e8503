// Facts about the song built into the programs, read from its image bytes: its
// layout, its samples, its length, and that its instruments and tracks still
// use every feature of the engine. A later edit of song/song.toml that drops
// one of them fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "format/ByteReader.h"
#include "engine/SampleBank.h"
#include "song/EmbeddedSong.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"

namespace kettle::test {
namespace {

// Ticks per second, used to turn event ticks into the song's length in seconds.
constexpr double ticksPerSecond = 44789.0625;
constexpr int recordCount = instrumentRecordCount;
constexpr int recordBodyBytes = instrumentParamsBytes;

// Modulation sources that read an LFO, by LFO: plain and scaled by the wheel.
constexpr int lfoSources[2][2] = {{4, 9}, {5, 10}};
// Checked again by name after the 1..10 loop, so that a missing bend or wheel source fails with
// its own message.
constexpr int pitchBendSource = 7;
constexpr int modWheelSource = 8;

// One event of a stream, carrying its absolute tick rather than the stored delta.
struct Event {
    int64_t tick = 0;
    uint8_t first = 0;  // note number or controller number
    // In a bend stream this is the high byte of the signed bend value, with first as the low byte.
    uint8_t second = 0;
};

// Parses both embedded images before each test. SetUp fails the test when either parse returns an
// error.
class BuiltInSongTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(parseSongImage(image, "built-in song", layout).has_value());
        ASSERT_FALSE(parseSampleImage(samples, "built-in samples", sampleLayout).has_value());
    }

    // Skips the record header, so the pointer lands on instrument i's parameter body.
    const uint8_t* record(int i) const { return &image[layout.records[i].offset + recordHeaderBytes]; }
    InstrumentParams params(int i) const { return InstrumentParams{record(i)}; }

    // Each event starts with a 32-bit delta that is added to the running tick. For example, deltas
    // 10, 0, 5 give ticks 10, 10, 15.
    std::vector<Event> events(const StreamLayout& stream) const {
        std::vector<Event> out;
        int64_t tick = 0;
        for (int e = 0; e < stream.eventCount; ++e) {
            const uint8_t* at = &image[stream.offset + static_cast<std::size_t>(e) * eventBytes];
            tick += loadI32(at);
            out.push_back({tick, at[eventFirstOffset], at[eventSecondOffset]});
        }
        return out;
    }

    // Sources of the slots that are switched on (source and destination set).
    std::set<int> activeSources(int i) const {
        std::set<int> sources;
        for (int s = 0; s < InstrumentParams::modSlotCount; ++s) {
            const int32_t source = params(i).modSlot(s).source();
            const int32_t destination = params(i).modSlot(s).destination();
            // A slot counts only when both its source and its destination lie in 1..10. Any other
            // value leaves the slot off.
            if (source >= 1 && source <= 10 && destination >= 1 && destination <= 10) sources.insert(source);
        }
        return sources;
    }

    // Copies of the embedded images, so tests can index them with the offsets from the layout.
    std::vector<uint8_t> image{embeddedSongImage, embeddedSongImage + embeddedSongImageSize};
    std::vector<uint8_t> samples{embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize};
    SongLayout layout;
    SampleLayout sampleLayout;
};

TEST_F(BuiltInSongTest, LayoutHasFifteenInstrumentsAndSixteenTracks) {
    ASSERT_EQ(layout.records.size(), static_cast<std::size_t>(recordCount));
    for (int i = 0; i < recordCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.records[i].kind, 1);
        EXPECT_EQ(layout.records[i].length, recordBodyBytes);
    }
    // The exact offsets pin the layout: the track table starts 88 bytes after the master block.
    EXPECT_EQ(layout.masterOffset, 6045u);
    EXPECT_EQ(layout.trackTableOffset, 6133u);
    ASSERT_EQ(layout.tracks.size(), 16u);
    // The end marker must be the image's last byte, with nothing after it.
    EXPECT_EQ(layout.endMarkerOffset + 1, image.size());
    // Every instrument is played on its own channel; track 15 has no
    // instrument to play and stays empty.
    for (int t = 0; t < recordCount; ++t) EXPECT_GT(layout.tracks[t].notes.eventCount, 0) << "track " << t;
    // A lastTick of -1 means the track has no events in any stream.
    EXPECT_EQ(layout.tracks[15].lastTick(), -1);
}

TEST_F(BuiltInSongTest, SamplesHaveTheirLengths) {
    ASSERT_EQ(sampleLayout.entries.size(), 2u);
    EXPECT_EQ(sampleLayout.entries[0].count, 6220);
    EXPECT_EQ(sampleLayout.entries[1].count, 9644);
    // The decoded length, 38576, is four times the entry count of 9644. The bank's last index is
    // that length minus one.
    EXPECT_EQ(sampleLayout.entries[1].decodedLength, 38576);

    // The bank is cleared before decoding and released at the end.
    SampleBank bank;
    bank.clear();
    bank.decode(samples.data());
    EXPECT_EQ(bank.slots[0].last, 6219);
    EXPECT_EQ(bank.slots[1].last, 38575);
    // The third slot has no sample, so its last index stays 0.
    EXPECT_EQ(bank.slots[2].last, 0);
    bank.release();
}

TEST_F(BuiltInSongTest, LastsAtLeastTwoMinutes) {
    // INT64_MAX serves as "no note seen yet". The assert below fails if no track holds a note.
    int64_t firstNote = INT64_MAX;
    for (int t = 0; t < 16; ++t) {
        const auto notes = events(layout.tracks[t].notes);
        if (!notes.empty()) firstNote = std::min(firstNote, notes.front().tick);
    }
    ASSERT_NE(firstNote, INT64_MAX);
    // The length runs from the earliest note to the last event of any stream. Two minutes needs
    // 120 × 44789.0625 = 5374687.5 ticks.
    const double seconds = static_cast<double>(layout.lastEventTick() - firstNote) / ticksPerSecond;
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 300.0);
}

TEST_F(BuiltInSongTest, InstrumentsUseEveryOscillatorAndFilter) {
    std::set<int> oscillatorKinds, filterKinds;
    bool series = false, parallel = false;
    for (int i = 0; i < recordCount; ++i) {
        // All oscillator slots of every instrument are pooled, so each kind 1..9 has to appear
        // somewhere.
        for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) oscillatorKinds.insert(params(i).oscillator(k).kind());
        const int32_t first = params(i).filter(0).kind();
        const int32_t second = params(i).filter(1).kind();
        filterKinds.insert(first);
        filterKinds.insert(second);
        // Kinds 1..4 count as an active filter. With two active filters, the parallel flag decides
        // between series and parallel.
        const bool both = first >= 1 && first <= 4 && second >= 1 && second <= 4;
        if (both && !params(i).parallelFilters()) series = true;
        if (both && params(i).parallelFilters()) parallel = true;
    }
    for (int kind = 1; kind <= 9; ++kind) EXPECT_TRUE(oscillatorKinds.count(kind)) << "oscillator kind " << kind;
    for (int kind = 1; kind <= 4; ++kind) EXPECT_TRUE(filterKinds.count(kind)) << "filter kind " << kind;
    EXPECT_TRUE(series) << "no instrument runs two filters in series";
    EXPECT_TRUE(parallel) << "no instrument runs two filters in parallel";
}

TEST_F(BuiltInSongTest, InstrumentsUseBothEnvelopeVariantsLfosAndModulation) {
    bool releaseAfterAttack = false, timedGate = false, normal = false;
    std::set<int> waveforms, sources;
    for (int i = 0; i < recordCount; ++i) {
        // Both envelopes of every instrument count. "normal" means an envelope with neither flag
        // set.
        for (const EnvelopeParams envelope : {params(i).ampEnvelope(), params(i).filterEnvelope()}) {
            const bool flagRelease = envelope.releaseAfterAttack();
            const bool flagTimed = envelope.timedGate();
            releaseAfterAttack = releaseAfterAttack || flagRelease;
            timedGate = timedGate || flagTimed;
            normal = normal || (!flagRelease && !flagTimed);
        }
        const auto used = activeSources(i);
        sources.insert(used.begin(), used.end());
        // A waveform counts only when a slot listens to its LFO.
        for (int l = 0; l < 2; ++l) {
            // LFO 1 is read by sources 4 and 9, LFO 2 by sources 5 and 10. A waveform counts only
            // when one of its LFO's sources is in use.
            if (used.count(lfoSources[l][0]) || used.count(lfoSources[l][1])) waveforms.insert((l == 0 ? params(i).lfo1() : params(i).lfo2()).waveform());
        }
    }
    EXPECT_TRUE(releaseAfterAttack);
    EXPECT_TRUE(timedGate);
    EXPECT_TRUE(normal);
    // Waveforms 0..9 must all appear across both LFOs of all instruments.
    for (int waveform = 0; waveform <= 9; ++waveform) EXPECT_TRUE(waveforms.count(waveform)) << "LFO waveform " << waveform;
    for (int source = 1; source <= 10; ++source) EXPECT_TRUE(sources.count(source)) << "modulation source " << source;
    EXPECT_TRUE(sources.count(pitchBendSource));
    EXPECT_TRUE(sources.count(modWheelSource));
}

TEST_F(BuiltInSongTest, MasterUsesEveryEffectAndTheReverb) {
    const uint8_t* master = &image[layout.masterOffset];
    std::set<int> kinds;
    // The master block starts with four 32-bit effect kinds. Because the set must equal {1, 2, 3,
    // 4}, each kind appears exactly once.
    for (std::size_t slot = 0; slot < 4; ++slot) kinds.insert(loadI32(master + 4 * slot));
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4}));
    // Every effect bus is fed by some instrument.
    std::set<int> buses;
    bool reverbSends = false;
    for (int i = 0; i < recordCount; ++i) {
        // Every bus 0..3 must be chosen by at least one instrument.
        buses.insert(params(i).fxBus());
        reverbSends = reverbSends || params(i).reverbSend() >= 0.5f;
    }
    for (int bus = 0; bus < 4; ++bus) EXPECT_TRUE(buses.count(bus)) << "effect bus " << bus;
    EXPECT_TRUE(reverbSends);
    // The reverb time is a float at byte 80 of the master block.
    const float reverbTime = loadF32(master + 80);
    EXPECT_GT(reverbTime, 0.0f);
    EXPECT_LT(reverbTime, 1.0f);  // 1 would never decay
}

TEST_F(BuiltInSongTest, TracksBendAndUseModulationWheelAndVolume) {
    bool bends = false;
    std::set<int> controllers;
    for (int t = 0; t < recordCount; ++t) {
        // A track counts as bending only when its bend stream holds events.
        bends = bends || layout.tracks[t].bends.eventCount > 0;
        for (const Event& e : events(layout.tracks[t].controllers)) controllers.insert(e.first);
    }
    EXPECT_TRUE(bends);
    // Only controllers 1 and 7 may appear, and both must.
    EXPECT_EQ(controllers, (std::set<int>{1, 7}));
}

TEST_F(BuiltInSongTest, SampleNotesReachBothSamples) {
    std::set<int> played;
    for (int t = 0; t < recordCount; ++t) {
        bool sampler = false;
        // Oscillator kind 8 marks an instrument that plays samples.
        for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) sampler = sampler || params(t).oscillator(k).kind() == 8;
        if (!sampler) continue;
        for (const Event& e : events(layout.tracks[t].notes)) {
            // Events whose second byte is 0 are skipped, as in the plucked-string check.
            if (e.second > 0) played.insert(e.first);
        }
    }
    EXPECT_TRUE(played.count(48));
    EXPECT_TRUE(played.count(49));
}

// A plucked string blends its loop with the pitch as weight, so the pitch must
// stay inside 0..1, and its loop holds at most 1024 samples (about 43 Hz).
TEST_F(BuiltInSongTest, PluckedStringsStayInTheirRange) {
    // 44100 / 1024 ≈ 43.07 Hz, the lowest pitch a 1024-sample loop can hold.
    const float lowestFrequency = 44100.0f / 1024.0f;
    for (int t = 0; t < recordCount; ++t) {
        for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
            const OscillatorParams slot = params(t).oscillator(k);
            if (slot.kind() != 7) continue;
            const float transpose = slot.transpose();
            const float detune = slot.detune();
            const float keyTrack = slot.keyTrack();
            // The bend moves the pitch by value / 8192 / 64; take its extremes.
            float bendLow = 0.0f, bendHigh = 0.0f;
            for (const Event& e : events(layout.tracks[t].bends)) {
                // The low and high bytes form a signed 16-bit value. For example, 8192 gives 8192
                // / 8192 / 64 = 1/64.
                const float bend = static_cast<int16_t>(e.first | (e.second << 8)) / 8192.0f / 64.0f;
                bendLow = std::min(bendLow, bend);
                bendHigh = std::max(bendHigh, bend);
            }
            for (const Event& e : events(layout.tracks[t].notes)) {
                if (e.second == 0) continue;
                // For example, keyTrack 1, note 64, detune 0 and transpose 0 give 64 / 128 = 0.5.
                const float pitch = keyTrack * e.first / 128.0f + detune / 128.0f + transpose;
                SCOPED_TRACE(::testing::Message() << "track " << t << " note " << int(e.first));
                EXPECT_GT(pitch + bendLow, 0.0f);
                EXPECT_LT(pitch + bendHigh, 1.0f);
                // 8.1758 Hz times 2^(pitch × 128 / 12). For example, pitch 0.5 gives 64 semitones,
                // about 329.6 Hz.
                EXPECT_GT(8.1758f * std::exp2((pitch + bendLow) * 128.0f / 12.0f), lowestFrequency);
            }
        }
    }
}

}  // namespace
}  // namespace kettle::test
