#pragma once

// The fuzzers' starting inputs that are made from code (the folders in
// regressions/ hold the ones kept as files): MakeSeeds writes them for a
// fuzzing run, and the regression test replays them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/SongLayout.h"
#include "song/EmbeddedSong.h"
#include "songlang/SongDecompiler.h"
#include "tests/support/SongFixtures.h"

namespace kettle::fuzz {

using Seed = std::pair<std::string, std::vector<uint8_t>>;  // a name and the input

// An input of the song image target: two-byte sample length, samples, song.
inline std::vector<uint8_t> imageInput(const std::vector<uint8_t>& samples, const std::vector<uint8_t>& song) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(samples.size() & 0xFF), static_cast<uint8_t>(samples.size() >> 8)};
    input.insert(input.end(), samples.begin(), samples.end());
    input.insert(input.end(), song.begin(), song.end());
    return input;
}

// Small valid songs (the built-in one among them), a song with more tracks
// than channels, and images whose track table stops at a track boundary
// without its end marker, which mutations alone seldom make.
inline std::vector<Seed> songImageSeeds() {
    const auto samples = writeSampleImage({{1, 2, 3, -128, 127}, {4, 5, -6}});
    SongData manyTracks = test::smallSong();
    for (int t = 2; t < 20; ++t) {
        TrackData track;
        track.channelByte = static_cast<uint8_t>(t);
        track.notes = {{static_cast<int32_t>(130 * t), static_cast<uint8_t>(40 + t), 90}, {260, static_cast<uint8_t>(40 + t), 0}};
        manyTracks.tracks.push_back(track);
    }
    auto withoutEnd = [](std::vector<uint8_t> image) {
        image.pop_back();  // the end marker, right after the last track
        return image;
    };
    const std::vector<uint8_t> builtIn(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    return {
        {"small-song", imageInput(samples, test::smallSongImage())},
        {"every-kind", imageInput(samples, test::everyKindSongImage())},
        {"built-in-song", imageInput(std::vector<uint8_t>(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize),
                                     builtIn)},
        {"twenty-tracks", imageInput(samples, writeSongImage(manyTracks))},
        {"small-song-no-end-marker", imageInput(samples, withoutEnd(test::smallSongImage()))},
        {"twenty-tracks-no-end-marker", imageInput(samples, withoutEnd(writeSongImage(manyTracks)))},
    };
}

// Sources as the decompiler writes them: every instrument field by name.
inline std::vector<Seed> songSourceSeeds() {
    std::vector<Seed> seeds;
    const std::pair<const char*, std::vector<uint8_t>> images[] = {{"small-song.toml", test::smallSongImage()},
                                                                    {"every-kind.toml", test::everyKindSongImage()}};
    for (const auto& [name, image] : images) {
        SongLayout layout;
        if (parseSongImage(image, "seed", layout)) continue;
        const std::string text = tool::decompileSong(image, layout, nullptr, nullptr).source;
        seeds.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    }
    return seeds;
}

}  // namespace kettle::fuzz
