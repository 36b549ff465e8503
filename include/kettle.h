/* kettle: executable music. The engine that plays a kettle song, for programs
 * of your own: make an engine from a song image and a sample image (as
 * `kettle-tool build` writes them, or as `kettle-tool export-c` writes them
 * into C arrays), render it block by block, and destroy it. The output is
 * exactly what `kettle-tool render` gives for the same song: 44,100 Hz
 * stereo, in blocks of 128 frames, as floats (the master mix before
 * conversion) or as 16-bit PCM.
 *
 * Every engine keeps its own state: a program may make as many as it likes,
 * and render them on any threads (one thread at a time per engine). Nothing
 * here reads or writes a file. */
#ifndef KETTLE_H
#define KETTLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kettle_engine kettle_engine;

enum {
    KETTLE_SAMPLE_RATE = 44100,  /* frames a second */
    KETTLE_BLOCK_FRAMES = 128,   /* stereo frames in a block */
    KETTLE_BLOCK_VALUES = 256    /* interleaved values in a block: left, right */
};

/* Whether images of these sizes can be a song at all (1), or not (0; then
 * kettle_error() says which is too large). Worth asking before copying large
 * untrusted images anywhere. */
int kettle_check_sizes(size_t song_bytes, size_t sample_bytes);

/* An engine for a song image and its sample image, both copied (the caller
 * may free them afterwards) and validated byte by byte as kettle-tool does.
 * A null song is the song built into kettle, with its own samples; a null or
 * empty sample image means no samples. Returns null when an image is not
 * valid or memory runs out; kettle_error() then says why. */
kettle_engine* kettle_create(const uint8_t* song, size_t song_bytes, const uint8_t* samples, size_t sample_bytes);

/* Why the last kettle_create (or kettle_check_sizes) on this thread failed,
 * as "NAME: byte OFFSET: WHAT"; empty after a success. */
const char* kettle_error(void);

/* Renders the next block and returns its KETTLE_BLOCK_VALUES floats, valid
 * until the engine renders again or is destroyed. */
const float* kettle_render(kettle_engine* engine);

/* Renders the next `blocks` blocks into `out`: KETTLE_BLOCK_VALUES values a
 * block, as floats (the master mix) or as 16-bit PCM (the same mix converted
 * exactly as kettle-tool writes WAV files). */
void kettle_render_floats(kettle_engine* engine, float* out, int32_t blocks);
void kettle_render_pcm16(kettle_engine* engine, int16_t* out, int32_t blocks);

/* The song's length in blocks as kettle-tool render plays it by default:
 * until its sound has died away after its last event. Found by rendering the
 * song once in an engine of its own (a fraction of a second for a song of a
 * few minutes); the engine's own place is untouched. -1 when memory runs out. */
int32_t kettle_song_blocks(kettle_engine* engine);

/* 1 once the blocks rendered so far have reached the song's end (as
 * kettle_song_blocks counts it), else 0. The engine renders on past it
 * (silence, or what is still sounding) as long as it is asked to. */
int32_t kettle_ended(const kettle_engine* engine);

/* Which channels reach the mix from the next block on: bit N for channel N
 * (0..15), all of them at first. A channel left out still plays (its voices
 * and effects run on), so taking it back in later sounds as if it had been
 * heard all along, as kettle-tool play's solo and mute keys do. */
void kettle_set_heard_channels(kettle_engine* engine, uint32_t channels);

/* The peak of each channel's part (0..15, heard or not) in the block last
 * rendered, before the mix: the largest size of its left and right values,
 * 0 for a channel that is silent or has no instrument. For meters. */
void kettle_channel_peaks(const kettle_engine* engine, float peaks[16]);

/* The first block at which a new build of the song (a song image and its
 * sample image, as for kettle_create) may sound different from the engine's
 * song: an engine of either renders the same bytes up to it.
 * KETTLE_NO_DIFFERENCE when they play alike all through; -1 when an image is
 * not valid (kettle_error() says why). */
#define KETTLE_NO_DIFFERENCE INT32_MAX
int32_t kettle_first_difference(const kettle_engine* engine, const uint8_t* song, size_t song_bytes,
                                const uint8_t* samples, size_t sample_bytes);

/* Puts a new build of the song in place of the engine's own, keeping where
 * it is and everything it holds, when that is exact: when the two sound
 * alike up to the engine's place (kettle_first_difference is at or after
 * the blocks rendered so far), the engine then renders exactly what an
 * engine of the new build would from there. The images are copied. Returns
 * 1 when it did; 0 when it cannot be exact (the songs differ earlier, or the
 * engine has rendered past the new song's last event), an image is not
 * valid or memory runs out: the engine is then untouched and kettle_error()
 * says why. A player that renders little ahead of what is heard (the
 * browser's audio thread renders a block at a time) so hears an edit ahead
 * of the place heard at once. */
int kettle_replace_song(kettle_engine* engine, const uint8_t* song, size_t song_bytes, const uint8_t* samples,
                        size_t sample_bytes);

/* Frees the engine; null is allowed. */
void kettle_destroy(kettle_engine* engine);

#ifdef __cplusplus
}
#endif

#endif /* KETTLE_H */
