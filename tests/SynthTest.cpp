/*
 * Tests Synth's block loop with recording doubles. Each block dispatches notes to occupied slots,
 * clears the mixer, renders and mixes every instrument with its bus and levels, processes, and
 * converts the master to 16-bit PCM. Further tests walk a written image's records, fill and empty
 * the engine's own sample bank, and interleave engines on one thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Memory.h"
#include "engine/SampleBank.h"
#include "engine/Synth.h"
#include "song/EmbeddedSong.h"
#include "tests/support/RecordingDoubles.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

using test::RecordingInstrument;
using test::RecordingMixer;

// An engine of recording doubles: the mixer and instruments log into one list.
struct RecordedEngine {
    explicit RecordedEngine(const std::vector<int>& occupiedSlots, const std::vector<uint8_t>& table) {
        // log is declared before mixer and synth, so it already exists when the doubles are handed
        // its address here.
        mixer = createObject<RecordingMixer>(&log);
        synth = createObject<Synth>(mixer, createObject<Sequencer>(table.data()));
        for (int slot : occupiedSlots) {
            synth->instruments[slot] = createObject<RecordingInstrument>(&log, slot, 0.25f);
        }
    }
    // destroySynth releases the instruments before the mixer, as the destruction test checks,
    // while log is still alive.
    ~RecordedEngine() { destroySynth(synth); }

    std::vector<std::string> log;
    RecordingMixer* mixer;
    Synth* synth;
};

std::vector<uint8_t> tableWithOneNotePerBlock() {
    SongData song;
    TrackData track;
    // The log expects each copy of this track to yield one 'note 60 1' line per block.
    for (int block = 0; block < 3; ++block) track.notes.push_back(StreamEvent{block == 0 ? 0 : 130, 60, 1});
    song.tracks = {track, TrackData{}, track};
    const auto image = writeSongImage(song);
    // With no records the master record starts at offset 0 and the track table 88 bytes later, as
    // the record-walk test shows, so this keeps just the track table.
    return std::vector<uint8_t>(image.begin() + 88, image.end());
}

TEST(SynthTest, EachBlockDispatchesClearsRendersMixesProcesses) {
    const auto table = tableWithOneNotePerBlock();
    RecordedEngine engine({0, 2}, table);
    // Only slot 2 gets a bus and levels, so its mix line differs from slot 0's all-zero one.
    engine.synth->instruments[2]->fxBus = 3;
    engine.synth->instruments[2]->dryLevel = 0.5f;
    engine.synth->instruments[2]->fxSend = 0.25f;
    engine.synth->instruments[2]->reverbSend = 0.125f;
    std::vector<int16_t> pcm(4 * 256, 1234);
    engine.synth->renderBlocks(pcm.data(), 3);

    // Within a block, notes go out before the mixer is cleared, every instrument renders before
    // any is mixed, and process comes last.
    std::vector<std::string> oneBlock = {
        "i0.note 60 1 bend 0.000000", "i2.note 60 1 bend 0.000000",
        "mixer.clear",
        "i0.render", "i2.render",
        "mixer.mix 0 0.000000 0.000000 0.000000", "mixer.mix 3 0.500000 0.250000 0.125000",
        "mixer.process",
    };
    std::vector<std::string> expected;
    for (int block = 0; block < 3; ++block) expected.insert(expected.end(), oneBlock.begin(), oneBlock.end());
    EXPECT_EQ(engine.log, expected);
    // Three blocks written (two instruments of 0.25 → master 0.5 → 15000), the fourth untouched.
    for (int k = 0; k < 3 * 256; ++k) ASSERT_EQ(pcm[k], 15000) << k;
    for (int k = 3 * 256; k < 4 * 256; ++k) ASSERT_EQ(pcm[k], 1234) << k;
}

TEST(SynthTest, EmptyEngineStillRunsSequencerAndMixer) {
    const auto table = tableWithOneNotePerBlock();
    RecordedEngine engine({}, table);
    engine.mixer->masterOffset = 1.1f;
    std::vector<int16_t> pcm(2 * 256, 0);
    engine.synth->renderBlocks(pcm.data(), 2);
    const std::vector<std::string> expected = {"mixer.clear", "mixer.process", "mixer.clear", "mixer.process"};
    EXPECT_EQ(engine.log, expected);
    // With no instruments the master holds only the offset 1.1, and anything above full scale
    // saturates at 32767.
    for (int16_t value : pcm) ASSERT_EQ(value, 32767);
}

TEST(SynthTest, NonPositiveBlockCountsRenderNothing) {
    const auto table = tableWithOneNotePerBlock();
    RecordedEngine engine({0}, table);
    int16_t pcm[256];
    std::fill(std::begin(pcm), std::end(pcm), int16_t{7});
    // Zero, negative and the smallest int32 count each return at once: no sequencer step, no mixer
    // call, no sample written.
    for (int32_t count : {0, -1, INT32_MIN}) engine.synth->renderBlocks(pcm, count);
    EXPECT_TRUE(engine.log.empty());
    for (int16_t value : pcm) ASSERT_EQ(value, 7);
}

TEST(SynthTest, MasterBlocksCanBeCopiedOutBeforeConversion) {
    const auto table = tableWithOneNotePerBlock();
    RecordedEngine engine({}, table);
    engine.mixer->masterOffset = 2.0f;
    std::vector<int16_t> pcm(2 * 256);
    std::vector<float> master(2 * 256);
    // The optional third argument receives each block's float master before conversion: 2.0 stays
    // 2.0 there while the PCM saturates at 32767.
    engine.synth->renderBlocks(pcm.data(), 2, master.data());
    for (float value : master) ASSERT_EQ(value, 2.0f);
    for (int16_t value : pcm) ASSERT_EQ(value, 32767);
}

TEST(SynthTest, DestructionReleasesInstrumentsBeforeTheMixer) {
    const auto table = tableWithOneNotePerBlock();
    auto* engine = new RecordedEngine({1, 4}, table);
    // The doubles outlive nothing of the engine, so they log into a list the test owns.
    std::vector<std::string> log;
    // Pointing the doubles at a test-owned list lets their destruction lines be read after the
    // engine, and its own log, are gone.
    engine->mixer->log = &log;
    for (Instrument* instrument : engine->synth->instruments) {
        if (instrument != nullptr) static_cast<RecordingInstrument*>(instrument)->log = &log;
    }
    delete engine;
    const std::vector<std::string> expected = {"i1.destroyed", "i4.destroyed", "mixer.destroyed"};
    EXPECT_EQ(log, expected);
}

// Record kinds other than 1 leave their slot empty and are skipped by their
// length; the master record and track table are found after the last record.
TEST(SynthTest, RecordWalkSkipsOtherKindsByLength) {
    SongData song;
    for (int r = 0; r < 15; ++r) {
        RecordData record;
        // Records cycle through kinds 1, 0, 2; kind 1 gets a 400-byte body and the others 7·r
        // bytes, so the walk must skip by each record's length, not a fixed size.
        record.kind = static_cast<uint8_t>(r % 3 == 1 ? 0 : r % 3 == 2 ? 2 : 1);
        record.body.assign(record.kind == 1 ? 400u : static_cast<std::size_t>(7 * r), uint8_t{0});
        song.records.push_back(record);
    }
    song.master[0] = 0xAB;
    TrackData track;
    track.notes = {StreamEvent{0, 1, 2}};
    song.tracks = {track};
    const auto image = writeSongImage(song);
    std::size_t expectedMaster = 0;
    // Each record is a 3-byte header plus its body: record 0 (kind 1) takes 403 bytes and record 1
    // (kind 0) takes 10.
    for (const auto& record : song.records) expectedMaster += 3 + record.body.size();
    EXPECT_EQ(findMasterRecord(image.data()) - image.data(), static_cast<std::ptrdiff_t>(expectedMaster));
    EXPECT_EQ(*findMasterRecord(image.data()), 0xAB);
    EXPECT_EQ(findTrackTable(image.data()) - image.data(), static_cast<std::ptrdiff_t>(expectedMaster + 88));

    Synth* synth = Synth::create(image.data(), nullptr);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->sequencer->trackCount, 1);
    EXPECT_EQ(synth->instruments[15], nullptr);
    destroySynth(synth);
}

TEST(SynthTest, ConstructionFillsAndDestructionReleasesTheSampleBank) {
    SongData song;
    for (int r = 0; r < 15; ++r) song.records.push_back(RecordData{0, {}});
    const auto image = writeSongImage(song);
    const auto samples = writeSampleImage({{1, 2, 3}, {4, 5}});
    // The bank is the engine's context's, not the thread's.
    EngineContext context;
    // Slot 7's stale value must be cleared by construction, as the loop below checks for slots 2
    // onward.
    context.samples.slots[7].last = 99;  // stale contents are cleared first
    // The global sampleBank is set too, to show construction leaves it alone; it is reset at the
    // end so later tests find it zero.
    sampleBank.slots[3].last = 5;
    Synth* synth = Synth::create(context, image.data(), samples.data());
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->context(), &context);
    // The two samples of the image fill slots 0 and 1, giving lasts of 2 and 7; every other slot
    // ends empty.
    EXPECT_EQ(context.samples.slots[0].last, 2);
    EXPECT_EQ(context.samples.slots[1].last, 7);
    for (int s = 2; s < sampleSlotCount; ++s) {
        EXPECT_EQ(context.samples.slots[s].last, 0);
        EXPECT_EQ(context.samples.slots[s].data, nullptr);
    }
    EXPECT_EQ(sampleBank.slots[3].last, 5);
    EXPECT_EQ(sampleBank.slots[0].last, 0);
    destroySynth(synth);
    for (const SampleSlot& slot : context.samples.slots) {
        EXPECT_EQ(slot.last, 0);
        EXPECT_EQ(slot.data, nullptr);
    }
    sampleBank.slots[3].last = 0;
}

}  // namespace
}  // namespace kettle

namespace kettle {
namespace {

// Each engine owns its state (its generators and its sample bank): two
// engines of the built-in song, one started earlier, rendered in turns on one
// thread, with a third built and destroyed between them, each give exactly
// what one engine alone gives.
TEST(SynthTest, EnginesInTurnsOnOneThreadEachRenderAsAlone) {
    constexpr int lead = 700, blocks = 2500;
    auto create = [] { return Synth::create(embeddedSongImage, embeddedSampleImage); };
    std::vector<int16_t> alone(static_cast<std::size_t>(lead + blocks) * blockFloats);
    Synth* reference = create();
    ASSERT_NE(reference, nullptr);
    reference->renderBlocks(alone.data(), lead + blocks);
    destroySynth(reference);

    Synth* first = create();
    ASSERT_NE(first, nullptr);
    std::vector<int16_t> firstOut(alone.size()), secondOut(static_cast<std::size_t>(blocks) * blockFloats);
    first->renderBlocks(firstOut.data(), lead);
    // second starts lead blocks after first, so each must keep its own position and state while
    // they alternate block by block.
    Synth* second = create();
    ASSERT_NE(second, nullptr);
    for (int b = 0; b < blocks; ++b) {
        first->renderBlocks(firstOut.data() + static_cast<std::ptrdiff_t>(lead + b) * blockFloats, 1);
        second->renderBlocks(secondOut.data() + static_cast<std::ptrdiff_t>(b) * blockFloats, 1);
        // Halfway, a third engine is built, rendered and destroyed between them; neither
        // neighbour's output may change.
        if (b == blocks / 2) {
            int16_t scratch[2 * blockFloats];
            Synth* third = create();
            ASSERT_NE(third, nullptr);
            third->renderBlocks(scratch, 2);
            destroySynth(third);
        }
    }
    destroySynth(first);
    destroySynth(second);
    EXPECT_TRUE(firstOut == alone);
    // second started from zero, so its output matches the start of the reference, not the stretch
    // first renders at the same time.
    EXPECT_TRUE(std::equal(secondOut.begin(), secondOut.end(), alone.begin()));
}

}  // namespace
}  // namespace kettle
