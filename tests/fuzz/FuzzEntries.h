#pragma once

// What each fuzz target does with one input, shared by the libFuzzer targets
// and by the unit test that replays the kept inputs (FuzzRegressionTest), so
// that a fault found once stays found by the ordinary test run. Each entry
// returns an empty string when all is well, or what went wrong; the faults a
// sanitizer catches stop the program either way.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"
#include "format/SongLayout.h"
#include "songlang/SongCompiler.h"
#include "songlang/SongDecompiler.h"
#include "tests/support/SongFixtures.h"

namespace kettle::fuzz {

// ---- song image -------------------------------------------------------------
// Input layout: the first two bytes give the length of the sample image that
// follows them; the rest is the song image. Every image the validators accept
// is played until its last event has been delivered (4 to 48 blocks: enough
// for the seeds' songs, few enough to keep the runs fast).
inline std::string songImage(const uint8_t* data, std::size_t size) {
    if (size < 2) return {};
    std::size_t sampleBytes = static_cast<std::size_t>(data[0] | (data[1] << 8));
    if (sampleBytes > size - 2) sampleBytes = size - 2;
    const std::vector<uint8_t> samples(data + 2, data + 2 + sampleBytes);
    const std::vector<uint8_t> song(data + 2 + sampleBytes, data + size);

    SongLayout songLayout;
    SampleLayout sampleLayout;
    const bool songSound = !parseSongImage(song, "fuzz", songLayout);
    const bool samplesSound = !parseSampleImage(samples, "fuzz", sampleLayout);
    if (songSound) (void)songWarnings(song, songLayout);
    if (!songSound || !samplesSound) return {};

    Synth* synth = Synth::create(song.data(), samples.data());
    if (synth == nullptr) return "the validators accepted an image the engine refused";
    const int64_t eventBlocks = songLayout.lastEventTick() / ticksPerBlock + 2;
    const int blocks = static_cast<int>(std::clamp<int64_t>(eventBlocks, 4, 48));
    std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * 256);
    synth->renderBlocks(pcm.data(), blocks);
    destroySynth(synth);
    return {};
}

// ---- record values ------------------------------------------------------------
// The input is laid over the fifteen instrument records and the master record
// of a song whose tracks play notes on every channel, notes 48..63 among them,
// with all sixteen sample slots filled so that those notes reach the sample
// player whatever oscillator kind the bytes choose.
inline std::vector<uint8_t> recordValuesSamples() {
    std::vector<std::vector<int8_t>> entries;
    for (int slot = 0; slot < sampleSlotCount; ++slot) {
        std::vector<int8_t> entry(static_cast<std::size_t>(1 + slot * 37));
        for (std::size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<int8_t>((i * (slot + 3) * 29) & 0xFF);
        entries.push_back(entry);
    }
    return writeSampleImage(entries);
}

inline std::string recordValues(const uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    static const SongData base = test::everyKindSong();
    SongData song = base;
    std::size_t at = 0;
    for (RecordData& record : song.records) {
        for (uint8_t& byte : record.body) byte = data[at++ % size];
    }
    for (uint8_t& byte : song.master) byte = data[at++ % size];
    const std::vector<uint8_t> image = writeSongImage(song);
    static const std::vector<uint8_t> samples = recordValuesSamples();

    resetGeneratorStates();
    Synth* synth = Synth::create(image.data(), samples.data());
    if (synth == nullptr) return {};
    static int16_t pcm[24 * 256];
    synth->renderBlocks(pcm, 24);
    destroySynth(synth);
    return {};
}

// ---- song source --------------------------------------------------------------
// Compiles the input as song source. What compiles must be a valid image that
// decompiles to source which compiles back to the very same bytes; what does
// not must say where.
inline std::string songSource(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A sample file may be any path; devices such as /dev/zero never end.
    for (const char* device : {"/dev", "/proc", "/sys"}) {
        if (text.find(device) != std::string::npos) return {};
    }
    // Relative sample names are looked up beside a source that is nowhere.
    const auto first = tool::compileSongText(text, "/nonexistent-kettle-fuzz/song.toml", {});
    if (!first.ok()) {
        for (const tool::Diagnostic& d : first.diagnostics.all()) {
            if (d.isError && d.at.line < 1) return "an error without its line: " + d.text();
        }
        return {};
    }
    SongLayout layout;
    SampleLayout sampleLayout;
    if (parseSongImage(first.songImage, "compiled", layout)) return "compiled an invalid song image";
    if (parseSampleImage(first.sampleImage, "compiled", sampleLayout)) return "compiled an invalid sample image";
    const auto decompiled = tool::decompileSong(first.songImage, layout, &first.sampleImage, &sampleLayout);
    // Sample files go to a scratch folder of this process, beside the source.
    static const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kettle-song-fuzz-" + std::to_string(::getpid()));
    for (const auto& file : decompiled.files) {
        const std::filesystem::path path = scratch / file.relativePath;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    }
    const auto again = tool::compileSongText(decompiled.source, (scratch / "song.toml").string(), {});
    if (!again.ok()) {
        return "the decompiled source does not compile: " + again.diagnostics.all().at(0).text();
    }
    if (again.songImage != first.songImage) return "the decompiled source gives another song image";
    if (again.sampleImage != first.sampleImage) return "the decompiled source gives another sample image";
    return {};
}

}  // namespace kettle::fuzz
