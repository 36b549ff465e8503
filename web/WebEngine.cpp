// The engine's C interface for the browser build: a song is made into an
// engine from image bytes (or the song built in), rendered one block at a
// time, and destroyed. JavaScript passes bytes in through kettle_alloc and
// reads each block from the pointer kettle_render returns.
//
// Each engine has its own context (sample bank and random generators), so a
// module instance holds as many as are made.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dsp/Constants.h"
#include "engine/SongEnd.h"
#include "engine/Synth.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "song/EmbeddedSong.h"

namespace kettle::web {

// One playing song: its validated images (the engine reads the song image in
// place for its whole life), the engine, and the block it renders into.
struct WebEngine {
    std::vector<uint8_t> song;
    std::vector<uint8_t> samples;  // empty: no samples
    Synth* synth = nullptr;
    int64_t lastEventTick = -1;
    SongEnd songEnd{-1};       // found while rendering
    int64_t rendered = 0;      // blocks
    bool ended = false;
    int64_t measuredEnd = -1;  // kettle_song_blocks, once asked
    float master[blockFloats] = {};
    int16_t pcm[blockFloats] = {};
};

namespace {

std::string lastError;

WebEngine* fail(std::string message) {
    lastError = std::move(message);
    return nullptr;
}

}  // namespace

}  // namespace kettle::web

using kettle::web::WebEngine;

extern "C" {

// Memory for bytes handed in from JavaScript; null when there is none.
uint8_t* kettle_alloc(std::size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes)); }

void kettle_free(uint8_t* block) { std::free(block); }

// Whether images of these sizes can be a song (1), or not (0, and
// kettle_error says which is too large). JavaScript asks before it copies
// them in, so that no memory is spent on what will be refused.
int kettle_check_sizes(std::size_t songBytes, std::size_t sampleBytes) {
    using namespace kettle;
    if (songBytes > maxSongImageBytes) {
        web::fail("song image: byte " + std::to_string(maxSongImageBytes) + ": holds " + std::to_string(songBytes) +
                  " bytes; a song image holds at most " + std::to_string(maxSongImageBytes));
        return 0;
    }
    if (sampleBytes > maxSampleImageBytes) {
        web::fail("sample image: byte " + std::to_string(maxSampleImageBytes) + ": holds " +
                  std::to_string(sampleBytes) + " bytes; a sample image holds at most " +
                  std::to_string(maxSampleImageBytes));
        return 0;
    }
    return 1;
}

// Builds an engine from a song image and a sample image (copied; the caller
// may free both afterwards). A null song selects the song built in with its
// own samples; a null or empty sample image means none, as kettle-tool
// render --song IMAGE without --samples. Returns null when the bytes are not
// a valid image or when memory runs out; kettle_error then says why. A
// module holds as many engines as are made: each has its own context.
WebEngine* kettle_create(const uint8_t* song, std::size_t songBytes, const uint8_t* samples,
                         std::size_t sampleBytes) {
    using namespace kettle;
    using namespace kettle::web;
    // Refused before anything is copied: memory grows only for images a song
    // can be.
    if (song != nullptr && kettle_check_sizes(songBytes, samples != nullptr ? sampleBytes : 0) == 0) return nullptr;
    WebEngine* engine = new (std::nothrow) WebEngine;
    if (engine == nullptr) return fail("not enough memory for the engine");
    std::string songName = "song image";
    if (song == nullptr) {
        songName = "(built-in song)";
        engine->song.assign(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
        engine->samples.assign(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    } else {
        engine->song.assign(song, song + songBytes);
        if (samples != nullptr) engine->samples.assign(samples, samples + sampleBytes);
    }
    SongLayout songLayout;
    if (auto problem = parseSongImage(engine->song, songName, songLayout)) {
        delete engine;
        return fail(problem->text());
    }
    if (!engine->samples.empty()) {
        SampleLayout sampleLayout;
        if (auto problem = parseSampleImage(engine->samples, "sample image", sampleLayout)) {
            delete engine;
            return fail(problem->text());
        }
    }
    engine->lastEventTick = songLayout.lastEventTick();
    engine->songEnd = SongEnd(engine->lastEventTick);
    engine->synth = Synth::create(engine->song.data(), engine->samples.empty() ? nullptr : engine->samples.data());
    if (engine->synth == nullptr) {
        delete engine;
        return fail("not enough memory to build the engine");
    }
    lastError.clear();
    return engine;
}

// Why the last kettle_create failed, as "NAME: byte OFFSET: WHAT".
const char* kettle_error() { return kettle::web::lastError.c_str(); }

// Renders the next block and returns its 256 interleaved floats (left, right),
// the master block before 16-bit conversion. Valid until the next call.
const float* kettle_render(WebEngine* engine) {
    engine->synth->renderBlocks(engine->pcm, 1, engine->master);
    if (!engine->ended) engine->ended = engine->songEnd.endsWith(engine->rendered, engine->pcm);
    ++engine->rendered;
    return engine->master;
}

// 1 once the blocks rendered have reached the song's end, as kettle-tool
// render ends it by default (its sound died away after its last event).
int32_t kettle_ended(const WebEngine* engine) { return engine->ended ? 1 : 0; }

// The song's length in blocks as kettle-tool render plays it by default,
// or -1 when there is no memory. Finding it renders the whole song once, in
// an engine of its own: the engine's own place in the song is untouched.
int32_t kettle_song_blocks(WebEngine* engine) {
    if (engine->measuredEnd < 0) {
        engine->measuredEnd = kettle::measureSongEnd(
            engine->song.data(), engine->samples.empty() ? nullptr : engine->samples.data(), engine->lastEventTick);
    }
    return static_cast<int32_t>(engine->measuredEnd);
}

void kettle_destroy(WebEngine* engine) {
    if (engine == nullptr) return;
    kettle::destroySynth(engine->synth);
    delete engine;
}

}  // extern "C"
