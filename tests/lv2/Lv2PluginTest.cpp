// The plugin in a small lilv host, against kettle-tool render of the same
// song: the host's MIDI must give the song's floats bit for bit, one block
// late, whatever the host's buffer size.
#include <gtest/gtest.h>

#include <thread>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>

#include "format/SongFormat.h"
#include "song/EmbeddedSong.h"
#include "tests/lv2/GeneratedSong.h"
#include "tests/lv2/PluginHost.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

std::vector<float> readFloats(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

class Lv2PluginTest : public ::testing::Test {
protected:
    // Writes the song as name.song with the built-in samples as name.samples
    // beside it, and renders it with kettle-tool.
    std::string writeSong(const GeneratedSong& song, const std::string& name) {
        const std::string path = scratch.path(name + ".song");
        writeBytes(path, song.image);
        writeBytes(scratch.path(name + ".samples"),
                   std::vector<uint8_t>(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize));
        return path;
    }

    // Renders a source, or an image with the samples beside it.
    std::vector<float> render(const std::string& songPath, int32_t blocks) {
        const std::string out = scratch.path("render.f32");
        std::string samples;
        if (songPath.ends_with(".song")) {
            samples = "--samples '" + songPath.substr(0, songPath.size() - 5) + ".samples'";
        }
        const ToolResult result = runTool(scratch, "render --song '" + songPath + "' " + samples + " --blocks " +
                                                       std::to_string(blocks) + " --format f32 -o '" + out + "'");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readFloats(out);
    }

    // The plugin's output without its first block of latency.
    static std::vector<float> afterLatency(const std::vector<float>& out) {
        return std::vector<float>(out.begin() + 2 * frameOf44, out.end());
    }

    static bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }

    static std::string firstDifference(const std::vector<float>& got, const std::vector<float>& want) {
        if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
                return "frame " + std::to_string(i / 2) + ": " + std::to_string(got[i]) + " vs " +
                       std::to_string(want[i]);
            }
        }
        return "none";
    }

    ScratchDirectory scratch;
    PluginHost host;
};

TEST_F(Lv2PluginTest, DescribesAnInstrumentWithMidiInStereoOutAndLatency) {
    ASSERT_NE(host.plugin(), nullptr) << "LV2_PATH does not lead to kettle.lv2";
    LilvWorld* world = host.lilvWorld();
    const LilvPlugin* plugin = host.plugin();
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 4u);
    auto node = [&](const char* uri) { return lilv_new_uri(world, uri); };
    LilvNode* input = node(LV2_CORE__InputPort);
    LilvNode* output = node(LV2_CORE__OutputPort);
    LilvNode* audio = node(LV2_CORE__AudioPort);
    LilvNode* control = node(LV2_CORE__ControlPort);
    LilvNode* atomPort = node(LV2_ATOM__AtomPort);
    LilvNode* midiEvent = node(LV2_MIDI__MidiEvent);
    LilvNode* latency = node(LV2_CORE__latency);
    LilvNode* designation = node(LV2_CORE__designation);
    LilvNode* writable = node(LV2_PATCH__writable);
    LilvNode* song = node("urn:kettle:lv2#song");

    const LilvPort* midiIn = lilv_plugin_get_port_by_index(plugin, 0);
    EXPECT_TRUE(lilv_port_is_a(plugin, midiIn, input) && lilv_port_is_a(plugin, midiIn, atomPort));
    EXPECT_TRUE(lilv_port_supports_event(plugin, midiIn, midiEvent));
    for (uint32_t index : {1u, 2u}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, output) && lilv_port_is_a(plugin, port, audio)) << index;
    }
    const LilvPort* latencyPort = lilv_plugin_get_port_by_index(plugin, 3);
    EXPECT_TRUE(lilv_port_is_a(plugin, latencyPort, output) && lilv_port_is_a(plugin, latencyPort, control));
    LilvNodes* designations = lilv_port_get_value(plugin, latencyPort, designation);
    EXPECT_TRUE(designations != nullptr && lilv_nodes_contains(designations, latency));
    lilv_nodes_free(designations);
    LilvNodes* parameters = lilv_plugin_get_value(plugin, writable);
    EXPECT_TRUE(parameters != nullptr && lilv_nodes_contains(parameters, song));
    lilv_nodes_free(parameters);
    for (LilvNode* n : {input, output, audio, control, atomPort, midiEvent, latency, designation, writable, song}) {
        lilv_node_free(n);
    }
}

TEST_F(Lv2PluginTest, MidiGivesTheRenderOfTheSameSongAtEveryHostBlockSize) {
    const GeneratedSong song = randomSong(17, 1200);
    const std::string path = writeSong(song, "generated");
    const std::vector<float> expected = render(path, song.blocks);
    ASSERT_EQ(expected.size(), 2u * song.blocks * frameOf44);
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f);

    ASSERT_TRUE(host.instantiate(44100.0)) << host.log();
    host.loadSong(path);
    const std::vector<MidiAt> midi = asMidi(song, 44100.0);
    for (uint32_t blockFrames : {4096u, 1000u, 64u, 1u}) {
        SCOPED_TRACE("host blocks of " + std::to_string(blockFrames) + " frames");
        host.restart();
        const std::vector<float> out = host.play(midi, int64_t{song.blocks} * frameOf44 + frameOf44, blockFrames);
        EXPECT_EQ(host.latency(), 128.0f);
        // The first block is the latency: silence.
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2 * frameOf44, [](float v) { return v == 0.0f; }));
        const std::vector<float> played = afterLatency(out);
        EXPECT_TRUE(sameBits(played, expected)) << "first difference at " << firstDifference(played, expected);
    }
    EXPECT_EQ(host.log().find("error"), std::string::npos) << host.log();
}

// Energy-weighted centre (in frames) and strongest frequency (in Hz, over
// the loudest window) of a stretch of interleaved stereo.
struct Measure {
    double centre;
    double peakHz;
};

Measure measure(const std::vector<float>& stereo, int64_t from, int64_t to, double rate) {
    double weight = 0.0, weighted = 0.0;
    for (int64_t i = from; i < to; ++i) {
        const double e = stereo[2 * i] * stereo[2 * i] + stereo[2 * i + 1] * stereo[2 * i + 1];
        weight += e;
        weighted += e * static_cast<double>(i);
    }
    Measure m{weighted / weight, 0.0};
    // A Hann-windowed DFT of 8192 frames around the centre, up to 4 kHz.
    constexpr int length = 8192;
    const int64_t start = std::max<int64_t>(from, static_cast<int64_t>(m.centre) - length / 2);
    double best = 0.0;
    const int lastBin = static_cast<int>(4000.0 * length / rate);
    for (int bin = 1; bin <= lastBin; ++bin) {
        std::complex<double> sum = 0.0;
        const double step = -2.0 * M_PI * bin / length;
        for (int k = 0; k < length; ++k) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / length);
            sum += window * static_cast<double>(stereo[2 * (start + k)]) * std::polar(1.0, step * k);
        }
        if (std::abs(sum) > best) {
            best = std::abs(sum);
            m.peakHz = bin * rate / length;
        }
    }
    return m;
}

TEST_F(Lv2PluginTest, AtAnotherRateTheNotesComeOutResampledWhereTheyBelong) {
    // Three notes of the lead, one after another with silence between.
    constexpr int32_t noteTicks = 40000;  // about 0.9 s
    std::vector<SongEvent> events;
    const uint8_t notes[] = {57, 64, 69};
    for (int n = 0; n < 3; ++n) {
        const int32_t on = 2000 + n * 2 * noteTicks;
        events.push_back({on, 2, 0, notes[n], 100});
        events.push_back({on + noteTicks, 2, 0, notes[n], 0});
    }
    const GeneratedSong song = songWith(events, 6 * noteTicks / ticksPerBlock + 200);
    const std::string path = writeSong(song, "three-notes");
    const std::vector<float> expected = render(path, song.blocks);

    constexpr double rate = 48000.0;
    ASSERT_TRUE(host.instantiate(rate)) << host.log();
    host.loadSong(path);
    const auto frames = static_cast<int64_t>(std::ceil(song.blocks * frameOf44 * rate / 44100.0)) + 1024;
    const std::vector<float> out = host.play(asMidi(song, rate), frames, 512);
    const double latency = host.latency();
    // Whole engine blocks go through the converter, so the host's buffer
    // size changes nothing here either.
    host.restart();
    const std::vector<float> again = host.play(asMidi(song, rate), frames, 61);
    EXPECT_TRUE(sameBits(again, out)) << firstDifference(again, out);
    // One engine block at 48 kHz and the converter's delay on top.
    EXPECT_GT(latency, 128.0 * rate / 44100.0);
    EXPECT_LT(latency, 512.0);

    double lastPeak = 0.0;
    for (int n = 0; n < 3; ++n) {
        const int64_t from44 = static_cast<int64_t>(2000 + (2 * n - 0.5) * noteTicks) * 128 / 130;
        const int64_t to44 = from44 + static_cast<int64_t>(2 * noteTicks) * 128 / 130;
        const Measure want = measure(expected, std::max<int64_t>(from44, 0), to44, 44100.0);
        const auto from48 = static_cast<int64_t>(std::max<int64_t>(from44, 0) * rate / 44100.0 + latency);
        const auto to48 = static_cast<int64_t>(to44 * rate / 44100.0 + latency);
        const Measure got = measure(out, from48, to48, rate);
        SCOPED_TRACE("note " + std::to_string(n));
        EXPECT_NEAR(got.centre, want.centre * rate / 44100.0 + latency, 2.0);
        EXPECT_NEAR(got.peakHz, want.peakHz, 1.5 * rate / 8192);
        EXPECT_GT(want.peakHz, lastPeak + 20.0);  // the three notes are told apart
        lastPeak = want.peakHz;
    }
}

TEST_F(Lv2PluginTest, ASavedSessionSoundsTheSameAfterTheFileHasMoved) {
    const GeneratedSong song = randomSong(5, 700, true);
    const std::string path = writeSong(song, "session");
    const std::vector<MidiAt> midi = asMidi(song, 44100.0);
    const int64_t frames = int64_t{song.blocks} * frameOf44 + frameOf44;

    ASSERT_TRUE(host.instantiate(44100.0));
    host.loadSong(path);
    const std::vector<float> before = host.play(midi, frames, 333);
    const std::string session = scratch.path("session-files");
    ASSERT_TRUE(host.saveSession(session));
    host.release();
    const auto saved = readBytes(session + "/state.ttl");
    // The session names the song file (lilv keeps it as a link of its own).
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("<session.song>"), std::string::npos);

    std::filesystem::rename(path, scratch.path("moved.song"));
    ASSERT_TRUE(host.instantiate(44100.0));
    ASSERT_TRUE(host.restoreSession(session));
    EXPECT_EQ(host.log().find("error"), std::string::npos) << host.log();
    const std::vector<float> after = host.play(midi, frames, 333);
    EXPECT_TRUE(sameBits(after, before)) << firstDifference(after, before);
    // The built-in song's instruments sound different: the comparison can fail.
    ASSERT_TRUE(host.instantiate(44100.0));
    EXPECT_FALSE(sameBits(host.play(midi, frames, 333), before));
}

TEST_F(Lv2PluginTest, ASavedSourceIsTakenUpAndABrokenOneLeavesTheLastGoodSong) {
    const GeneratedSong first = randomSong(1, 600);
    const GeneratedSong second = randomSong(2, 600);
    // Sources of the two songs, by decompiling their images.
    for (const auto& [song, name] : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
        const std::string image = writeSong(*song, name);
        const ToolResult result = runTool(scratch, "decompile --song '" + image + "' --samples '" +
                                                       scratch.path(std::string(name) + ".samples") + "' -o '" +
                                                       scratch.path(std::string(name) + "-source") + "'");
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const std::string source = scratch.path("second-source/song.toml");
    const auto firstText = readBytes(scratch.path("first-source/song.toml"));
    const auto secondText = readBytes(source);
    writeBytes(source, firstText);  // the samples of both are the same
    const std::vector<float> firstRender = render(source, first.blocks);
    writeBytes(source, secondText);
    const std::vector<float> secondRender = render(source, second.blocks);
    writeBytes(source, firstText);

    ASSERT_TRUE(host.instantiate(44100.0));
    host.loadSong(source);
    const int64_t frames = int64_t{first.blocks} * frameOf44 + frameOf44;
    const std::vector<float> heardFirst = afterLatency(host.play(asMidi(first, 44100.0), frames, 512));
    EXPECT_TRUE(sameBits(heardFirst, firstRender)) << firstDifference(heardFirst, firstRender);

    // Saving the second version: the plugin takes it up within its next looks.
    writeBytes(source, secondText);
    host.idle(44100);
    host.restart();
    const std::vector<float> heardSecond = afterLatency(host.play(asMidi(second, 44100.0), frames, 512));
    EXPECT_TRUE(sameBits(heardSecond, secondRender)) << firstDifference(heardSecond, secondRender);

    // A save that does not compile: an error with its line and column in the
    // log, and the second version plays on.
    std::vector<uint8_t> broken = secondText;
    const std::string junk = "\n[[track]]\nchannel = \"no\"\n";
    broken.insert(broken.end(), junk.begin(), junk.end());
    writeBytes(source, broken);
    host.idle(44100);
    EXPECT_NE(host.log().find(source + ":"), std::string::npos) << host.log();
    EXPECT_NE(host.log().find("error"), std::string::npos) << host.log();
    host.restart();
    const std::vector<float> stillSecond = afterLatency(host.play(asMidi(second, 44100.0), frames, 512));
    EXPECT_TRUE(sameBits(stillSecond, secondRender)) << firstDifference(stillSecond, secondRender);
}

TEST_F(Lv2PluginTest, TheBuiltInSongsSourceCompilesWithTheSamplesInTheBundle) {
    ASSERT_TRUE(host.instantiate(44100.0));
    host.loadSong(KETTLE_SONG_SOURCE);
    EXPECT_NE(host.log().find(std::string("playing ") + KETTLE_SONG_SOURCE), std::string::npos) << host.log();
    EXPECT_EQ(host.log().find("error"), std::string::npos) << host.log();
}

// A session that kept only the song file's path: restore() leaves reading
// and compiling it to the worker, as for a newly chosen file, so it returns
// at once however large the file; a source past the source limit is refused
// there, and the song before plays on.
TEST_F(Lv2PluginTest, ASessionOfOnlyAPathIsLoadedByTheWorker) {
    const GeneratedSong song = randomSong(6, 700, true);
    const std::string path = writeSong(song, "path-only");
    const std::vector<MidiAt> midi = asMidi(song, 44100.0);
    const int64_t frames = int64_t{song.blocks} * frameOf44 + frameOf44;
    ASSERT_TRUE(host.instantiate(44100.0));
    host.loadSong(path);
    const std::vector<float> expected = host.play(midi, frames, 333);

    ASSERT_TRUE(host.instantiate(44100.0));
    ASSERT_TRUE(host.restoreSongPath(path));
    host.idle(4096);  // the worker reads the file and builds its engine
    host.restart();
    const std::vector<float> out = host.play(midi, frames, 333);
    EXPECT_TRUE(sameBits(out, expected)) << firstDifference(out, expected);

    const std::string big = scratch.path("big65.toml");
    {
        std::string text(std::size_t{65} << 20, ' ');
        for (std::size_t at = 0; at < text.size(); at += 64) text[at] = '\n';
        writeBytes(big, std::vector<uint8_t>(text.begin(), text.end()));
    }
    ASSERT_TRUE(host.instantiate(44100.0));
    ASSERT_TRUE(host.restoreSongPath(big));
    EXPECT_EQ(host.log().find("holds"), std::string::npos) << "restore() read the file itself";
    host.idle(4096);
    EXPECT_NE(host.log().find("holds 68157440 bytes; a song source holds at most 67108864"), std::string::npos)
        << host.log();
}

TEST_F(Lv2PluginTest, WithoutASongFileTheBuiltInInstrumentsPlay) {
    const GeneratedSong song = randomSong(3, 700);
    const std::vector<float> expected = render(writeSong(song, "built-in-instruments"), song.blocks);
    ASSERT_TRUE(host.instantiate(44100.0));
    const std::vector<float> out =
        afterLatency(host.play(asMidi(song, 44100.0), int64_t{song.blocks} * frameOf44 + frameOf44, 256));
    EXPECT_TRUE(sameBits(out, expected)) << firstDifference(out, expected);
}

TEST_F(Lv2PluginTest, AllNotesOffAndAStoppedTransportReleaseTheHeldNotes) {
    // Chords held on channels 0 and 2; the song releases them where the host
    // sends controller 123 on channel 0 and where its transport stops.
    constexpr int32_t allOffBlock = 300, stopBlock = 500;
    std::vector<SongEvent> held;
    for (int channel : {0, 2}) {
        for (uint8_t note : {60, 64, 67}) held.push_back({100, channel, 0, note, 100});
    }
    std::vector<SongEvent> released = held;
    for (uint8_t note : {60, 64, 67}) {
        released.push_back({allOffBlock * ticksPerBlock, 0, 0, note, 0});
        released.push_back({stopBlock * ticksPerBlock, 2, 0, note, 0});
    }
    const GeneratedSong song = songWith(released, 700);
    const std::vector<float> expected = render(writeSong(song, "released"), song.blocks);

    std::vector<MidiAt> midi = asMidi(songWith(held, 700), 44100.0);
    midi.push_back({allOffBlock * frameOf44 + 77, {0xB0, 123, 0}});
    midi.push_back({allOffBlock * frameOf44 + 90, {0xB1, 123, 0}});  // nothing held on channel 1
    midi.push_back({stopBlock * frameOf44 + 5, {}});
    midi.push_back({stopBlock * frameOf44 + 6, {}});
    ASSERT_TRUE(host.instantiate(44100.0));
    const std::vector<float> out = afterLatency(host.play(midi, int64_t{song.blocks} * frameOf44 + frameOf44, 100));
    EXPECT_TRUE(sameBits(out, expected)) << firstDifference(out, expected);
}

TEST_F(Lv2PluginTest, RunAllocatesNothingEvenWhileASongIsTakenUp) {
    if (PluginHost::allocationsInRun() < 0) GTEST_SKIP() << "the sanitizers own malloc";
    const GeneratedSong song = randomSong(9, 700);
    const std::string path = writeSong(song, "counted");
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(host.instantiate(rate));
        const long before = PluginHost::allocationsInRun();
        host.loadSong(path);  // the new song's synth is built by the worker
        host.play(asMidi(song, rate), int64_t{song.blocks} * frameOf44, 300);
        EXPECT_EQ(PluginHost::allocationsInRun(), before);
        host.release();
    }
    // The counting itself sees an allocation.
    EXPECT_TRUE(PluginHost::countingSeesAnAllocation());
}

// Each instance has an engine of its own: two in one process, the second
// built while the first exists, then both playing at once on two threads as
// a host with several processing threads runs them, each play their own
// song exactly as it renders.
TEST_F(Lv2PluginTest, TwoInstancesInOneProcessEachPlayTheirOwnSong) {
    const GeneratedSong first = randomSong(7, 700);
    const GeneratedSong second = randomSong(8, 700, true);
    const std::string firstPath = writeSong(first, "first-instance");
    const std::string secondPath = writeSong(second, "second-instance");
    const std::vector<float> firstExpected = render(firstPath, first.blocks);
    const std::vector<float> secondExpected = render(secondPath, second.blocks);
    PluginHost other;
    ASSERT_TRUE(host.instantiate(44100.0)) << host.log();
    ASSERT_TRUE(other.instantiate(44100.0)) << other.log();
    host.loadSong(firstPath);
    other.loadSong(secondPath);
    std::vector<float> firstOut, secondOut;
    std::thread one([&] {
        firstOut = afterLatency(host.play(asMidi(first, 44100.0), int64_t{first.blocks} * frameOf44 + frameOf44, 256));
    });
    std::thread two([&] {
        secondOut =
            afterLatency(other.play(asMidi(second, 44100.0), int64_t{second.blocks} * frameOf44 + frameOf44, 333));
    });
    one.join();
    two.join();
    EXPECT_TRUE(sameBits(firstOut, firstExpected)) << firstDifference(firstOut, firstExpected);
    EXPECT_TRUE(sameBits(secondOut, secondExpected)) << firstDifference(secondOut, secondExpected);
    EXPECT_EQ(host.log().find("error"), std::string::npos) << host.log();
    EXPECT_EQ(other.log().find("error"), std::string::npos) << other.log();
}

}  // namespace
}  // namespace kettle::test
