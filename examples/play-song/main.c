/* Plays a kettle song through SDL2's audio, from the song's images compiled
 * into the program (kettle-tool export-c -o song.c), until the song has died
 * away. A small program of your own, built against the installed libkettle:
 *
 *   kettle-tool export-c --song mysong.toml -o song.c
 *   cmake -S . -B build && cmake --build build && build/play-song
 *
 * The audio callback renders the engine's 128-frame blocks as SDL asks for
 * sound, so that what is heard is exactly `kettle-tool render` of the song. */
#include <SDL.h>
#include <kettle.h>
#include <stdio.h>
#include <string.h>

#include "song.h"

struct player {
    kettle_engine* engine;
    int16_t block[KETTLE_BLOCK_VALUES];
    int used;             /* values of block already handed to SDL */
    SDL_atomic_t ended;   /* the song has died away and its last block is out */
};

static void SDLCALL fill(void* userdata, Uint8* stream, int length) {
    struct player* player = userdata;
    int16_t* out = (int16_t*)stream;
    int wanted = length / (int)sizeof(int16_t);
    while (wanted > 0) {
        if (player->used == KETTLE_BLOCK_VALUES) {
            if (kettle_ended(player->engine)) {
                /* Past the song's end: silence until the program closes. */
                memset(out, 0, (size_t)wanted * sizeof(int16_t));
                SDL_AtomicSet(&player->ended, 1);
                return;
            }
            kettle_render_pcm16(player->engine, player->block, 1);
            player->used = 0;
        }
        int count = KETTLE_BLOCK_VALUES - player->used;
        if (count > wanted) count = wanted;
        memcpy(out, player->block + player->used, (size_t)count * sizeof(int16_t));
        player->used += count;
        out += count;
        wanted -= count;
    }
}

int main(void) {
    struct player player = {0};
    player.used = KETTLE_BLOCK_VALUES;
    player.engine = kettle_create(song_image, song_image_size, song_samples, song_samples_size);
    if (player.engine == NULL) {
        fprintf(stderr, "play-song: %s\n", kettle_error());
        return 1;
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "play-song: cannot start SDL's audio: %s\n", SDL_GetError());
        kettle_destroy(player.engine);
        return 1;
    }
    SDL_AudioSpec wanted = {0};
    wanted.freq = KETTLE_SAMPLE_RATE;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 4096;
    wanted.callback = fill;
    wanted.userdata = &player;
    /* SDL converts if the device wants another rate or format. */
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &wanted, NULL, 0);
    if (device == 0) {
        fprintf(stderr, "play-song: cannot open a sound device: %s\n", SDL_GetError());
        SDL_Quit();
        kettle_destroy(player.engine);
        return 1;
    }
    printf("playing %.1f s\n", kettle_song_blocks(player.engine) * (double)KETTLE_BLOCK_FRAMES / KETTLE_SAMPLE_RATE);
    SDL_PauseAudioDevice(device, 0);
    while (!SDL_AtomicGet(&player.ended)) SDL_Delay(50);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    kettle_destroy(player.engine);
    return 0;
}
