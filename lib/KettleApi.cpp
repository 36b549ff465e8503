// The engine's C interface (kettle.h): for the library that programs link,
// and for the browser build, which exports the same functions from
// WebAssembly.

#include "kettle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "engine/SongDifference.h"
#include "engine/SongEnd.h"
#include "engine/Synth.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "song/EmbeddedSong.h"

// One song being played: its validated images (the engine reads the song
// image in place for its whole life), the engine, and the block it renders
// into.
struct kettle_engine {
    // The engine reads this image in place, so its buffer must stay where it is while the synth
    // lives. kettle_replace_song moves a new vector in, and the move keeps the buffer whose data()
    // it already gave the synth.
    std::vector<uint8_t> song;
    std::vector<uint8_t> samples;  // empty: no samples
    kettle::Synth* synth = nullptr;
    // The -1 here is replaced in kettle_create and kettle_replace_song. SongEnd and
    // kettle_song_blocks both take it.
    int64_t lastEventTick = -1;
    kettle::SongEnd songEnd{-1};  // found while rendering
    // This counts blocks rendered through renderBlock. kettle_replace_song refuses a song that
    // would change any of them.
    int64_t rendered = 0;         // blocks
    bool ended = false;
    // While this is negative the end has not been measured. It is cached once measured and cleared
    // again when the song is replaced.
    int64_t measuredEnd = -1;  // kettle_song_blocks, once asked
    // Both block buffers hold blockFloats values, and the render functions copy them whole.
    float master[kettle::blockFloats] = {};
    int16_t pcm[kettle::blockFloats] = {};
};

namespace {

// Each thread's own, as engines may be made on several.
KETTLE_THREAD_LOCAL std::string lastError;

// An empty message is what a successful call leaves behind, as setError({}) does.
void setError(std::string message) { lastError = std::move(message); }

// Returning nullptr lets kettle_create report and fail in one statement.
kettle_engine* fail(std::string message) {
    setError(std::move(message));
    return nullptr;
}

// Checks a song image and a sample image (empty: none) byte by byte before
// the engine sees them; the problem's text when one is not valid.
std::optional<std::string> validateImages(const std::vector<uint8_t>& song, const std::string& songName,
                                          const std::vector<uint8_t>& samples, kettle::SongLayout& layout) {
    // The song is checked first, so a problem in the sample image is reported only once the song
    // is valid. The layout filled here gives callers the last event tick.
    if (auto problem = kettle::parseSongImage(song, songName, layout)) return problem->text();
    // An empty sample vector means there are no samples, and it is not parsed.
    if (!samples.empty()) {
        kettle::SampleLayout sampleLayout;
        if (auto problem = kettle::parseSampleImage(samples, "sample image", sampleLayout)) return problem->text();
    }
    return std::nullopt;
}

// A new build's images copied and validated, as kettle_create takes them.
struct NewSong {
    std::vector<uint8_t> song;
    std::vector<uint8_t> samples;
    kettle::SongLayout layout;
};

// Unlike kettle_create, this refuses a null song rather than using the built-in one. Sizes are
// checked before anything is copied, and kettle_check_sizes sets its own error. Null samples are
// checked as size 0 and stay empty.
bool readNewSong(const uint8_t* song, std::size_t songBytes, const uint8_t* samples, std::size_t sampleBytes,
                 NewSong& out) {
    using namespace kettle;
    if (song == nullptr) {
        setError("song image: no song given");
        return false;
    }
    if (kettle_check_sizes(songBytes, samples != nullptr ? sampleBytes : 0) == 0) return false;
    out.song.assign(song, song + songBytes);
    if (samples != nullptr) out.samples.assign(samples, samples + sampleBytes);
    if (auto problem = validateImages(out.song, "song image", out.samples, out.layout)) {
        setError(*problem);
        return false;
    }
    return true;
}

// The engine's layout is parsed again here rather than stored. A negative result is read by
// kettle_replace_song as another master section or other samples, and kettle_first_difference
// reports it as block 0.
int64_t firstDifference(const kettle_engine* engine, const NewSong& next) {
    kettle::SongLayout layout;
    // The engine's images were validated when it was made.
    kettle::parseSongImage(engine->song, "song image", layout);
    return kettle::firstDifferentBlock({engine->song, layout, engine->samples}, {next.song, next.layout, next.samples});
}

// One block into the engine's own buffers, and the song's end noticed.
void renderBlock(kettle_engine* engine) {
    engine->synth->renderBlocks(engine->pcm, 1, engine->master);
    // The index passed is the block just rendered, taken before the increment, so the first block
    // is 0. Once ended is set it stays set until kettle_replace_song clears it.
    if (!engine->ended) engine->ended = engine->songEnd.endsWith(engine->rendered, engine->pcm);
    ++engine->rendered;
}

}  // namespace

extern "C" {

// Returns 1 when both sizes are within limits. Otherwise it returns 0 and sets an error that names
// the limit as the failing byte. Success leaves the last error as it was.
int kettle_check_sizes(std::size_t songBytes, std::size_t sampleBytes) {
    using namespace kettle;
    if (songBytes > maxSongImageBytes) {
        setError("song image: byte " + std::to_string(maxSongImageBytes) + ": holds " + std::to_string(songBytes) +
                 " bytes; a song image holds at most " + std::to_string(maxSongImageBytes));
        return 0;
    }
    if (sampleBytes > maxSampleImageBytes) {
        setError("sample image: byte " + std::to_string(maxSampleImageBytes) + ": holds " +
                 std::to_string(sampleBytes) + " bytes; a sample image holds at most " +
                 std::to_string(maxSampleImageBytes));
        return 0;
    }
    return 1;
}

kettle_engine* kettle_create(const uint8_t* song, std::size_t songBytes, const uint8_t* samples,
                             std::size_t sampleBytes) {
    using namespace kettle;
    // Refused before anything is copied: memory grows only for images a song
    // can be.
    if (song != nullptr && kettle_check_sizes(songBytes, samples != nullptr ? sampleBytes : 0) == 0) return nullptr;
    // With nothrow, an allocation failure comes back as nullptr and is reported through fail.
    auto* engine = new (std::nothrow) kettle_engine;
    if (engine == nullptr) return fail("not enough memory for the engine");
    std::string songName = "song image";
    // A null song selects the built-in song and its own samples, and the samples argument is then
    // ignored.
    if (song == nullptr) {
        songName = "(built-in song)";
        engine->song.assign(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
        engine->samples.assign(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    } else {
        engine->song.assign(song, song + songBytes);
        if (samples != nullptr) engine->samples.assign(samples, samples + sampleBytes);
    }
    SongLayout songLayout;
    if (auto problem = validateImages(engine->song, songName, engine->samples, songLayout)) {
        delete engine;
        return fail(*problem);
    }
    engine->lastEventTick = songLayout.lastEventTick();
    engine->songEnd = SongEnd(engine->lastEventTick);
    // The synth is given pointers into the engine's own vectors, and no samples becomes nullptr.
    engine->synth = Synth::create(engine->song.data(), engine->samples.empty() ? nullptr : engine->samples.data());
    if (engine->synth == nullptr) {
        delete engine;
        return fail("not enough memory to build the engine");
    }
    // A successful create clears this thread's error.
    setError({});
    return engine;
}

const char* kettle_error() { return lastError.c_str(); }

// The pointer is the engine's own master buffer. The next render overwrites it.
const float* kettle_render(kettle_engine* engine) {
    renderBlock(engine);
    return engine->master;
}

// out must hold blocks × blockFloats floats, and zero or negative blocks writes nothing. The
// offset is widened before multiplying; block 2 starts at 2 × blockFloats.
void kettle_render_floats(kettle_engine* engine, float* out, int32_t blocks) {
    for (int32_t b = 0; b < blocks; ++b) {
        renderBlock(engine);
        std::memcpy(out + static_cast<std::ptrdiff_t>(b) * kettle::blockFloats, engine->master, sizeof engine->master);
    }
}

// This is the same as kettle_render_floats but copies the 16-bit block. Both advance the same
// engine, so mixing the two calls interleaves blocks.
void kettle_render_pcm16(kettle_engine* engine, int16_t* out, int32_t blocks) {
    for (int32_t b = 0; b < blocks; ++b) {
        renderBlock(engine);
        std::memcpy(out + static_cast<std::ptrdiff_t>(b) * kettle::blockFloats, engine->pcm, sizeof engine->pcm);
    }
}

int32_t kettle_ended(const kettle_engine* engine) { return engine->ended ? 1 : 0; }

// Measured on the first call and cached, so later calls cost nothing until kettle_replace_song
// clears the cache.
int32_t kettle_song_blocks(kettle_engine* engine) {
    if (engine->measuredEnd < 0) {
        engine->measuredEnd = kettle::measureSongEnd(
            engine->song.data(), engine->samples.empty() ? nullptr : engine->samples.data(), engine->lastEventTick);
    }
    return static_cast<int32_t>(engine->measuredEnd);
}

void kettle_set_heard_channels(kettle_engine* engine, uint32_t channels) {
    // Only the low 16 bits are kept; 0x10003 becomes 0x0003.
    engine->synth->heardChannels = static_cast<uint16_t>(channels & 0xFFFFu);
}

// Each peak is the largest absolute value in that channel's last block, or 0 when the channel has
// no block. peaks needs channelCount entries.
void kettle_channel_peaks(const kettle_engine* engine, float peaks[16]) {
    for (int channel = 0; channel < kettle::channelCount; ++channel) {
        const float* block = engine->synth->lastChannelBlocks[channel];
        float peak = 0.0f;
        for (int k = 0; block != nullptr && k < kettle::blockFloats; ++k) {
            const float size = block[k] < 0.0f ? -block[k] : block[k];
            if (size > peak) peak = size;
        }
        peaks[channel] = peak;
    }
}

// Returns -1 with an error when the new images are invalid. Otherwise the error is cleared and the
// first differing block is returned, capped at KETTLE_NO_DIFFERENCE.
int32_t kettle_first_difference(const kettle_engine* engine, const uint8_t* song, std::size_t songBytes,
                                const uint8_t* samples, std::size_t sampleBytes) {
    NewSong next;
    if (!readNewSong(song, songBytes, samples, sampleBytes, next)) return -1;
    setError({});
    const int64_t block = firstDifference(engine, next);
    if (block < 0) return 0;
    return block >= KETTLE_NO_DIFFERENCE ? KETTLE_NO_DIFFERENCE : static_cast<int32_t>(block);
}

// Returns 1 once the engine plays the new song from where it is, or 0 with an error and the engine
// unchanged.
int kettle_replace_song(kettle_engine* engine, const uint8_t* song, std::size_t songBytes, const uint8_t* samples,
                        std::size_t sampleBytes) {
    using namespace kettle;
    NewSong next;
    if (!readNewSong(song, songBytes, samples, sampleBytes, next)) return 0;
    const int64_t differs = firstDifference(engine, next);
    if (differs < 0) {
        setError("the new song has another master section or other samples");
        return 0;
    }
    // Blocks before rendered have already been heard. With 10 rendered, a difference at block 7 is
    // refused and one at block 10 is accepted.
    if (differs < engine->rendered) {
        setError("the new song sounds different from block " + std::to_string(differs) + ", before block " +
                 std::to_string(engine->rendered) + ", where the engine is");
        return 0;
    }
    // Before the block after its last event a song's end is not looked for:
    // the new song's end is then found as from its start.
    const int64_t lastEventTick = next.layout.lastEventTick();
    SongEnd songEnd(lastEventTick);
    // A negative last event tick counts as 0. With a last event inside block 0, rendered may be at
    // most 1, and any more refuses the song.
    if (engine->rendered > (lastEventTick < 0 ? 0 : lastEventTick / ticksPerBlock) + 1) {
        setError("the engine has played past the new song's last event");
        return 0;
    }
    // The synth gets the old and new images and the current block. If it fails, nothing in the
    // engine has changed yet.
    if (!engine->synth->moveToSong(engine->song.data(), next.song.data(), engine->rendered)) {
        setError("not enough memory for the new song");
        return 0;
    }
    // Samples are kept, as a nonnegative difference means they are the same.
    engine->song = std::move(next.song);
    engine->lastEventTick = lastEventTick;
    engine->songEnd = songEnd;
    // The end is found and measured again for the new song.
    engine->ended = false;
    engine->measuredEnd = -1;
    setError({});
    return 1;
}

void kettle_destroy(kettle_engine* engine) {
    // A null engine is accepted and does nothing.
    if (engine == nullptr) return;
    // The synth goes before the images it reads.
    kettle::destroySynth(engine->synth);
    delete engine;
}

}  // extern "C"
