#pragma once

#include <cstdint>
#include <string>

#include "format/InputFiles.h"
#include "tools/cli/AudioFormat.h"
#include "tools/cli/OutputFile.h"

namespace kettle::tool {

// One render of a stretch of the song into one prepared output. The song
// always plays from its start: the blocks before firstBlock are rendered and
// dropped, so a section sounds exactly as it does in the whole song.
struct RenderJob {
    const SongInput* song = nullptr;
    const SampleInput* samples = nullptr;
    int64_t firstBlock = 0;
    int64_t blockCount = 0;  // written from firstBlock on
    uint16_t heardChannels = 0xFFFF;
    AudioFormat format = AudioFormat::wav;
    // Stop at the song's end (SongEnd), found while rendering: blockCount is
    // then the most it can take. Only for every channel heard, since the end
    // is where the whole song has died away.
    bool untilSongEnd = false;
    // A progress bar on a terminal (one job at a time only).
    bool showProgress = true;
};

// The block after the latest end the song can have (SongEnd), from its
// layout alone.
int64_t latestSongEndBlock(const SongLayout& layout);
// The block after the song's end: where its whole mix has died away after
// its last event (SongEnd), found by rendering it.
int64_t songEndBlock(const SongInput& song, const SampleInput& samples);

// Renders the job into out (prepared, and opened or not) and, with commit,
// commits it; without, the finished file waits for the caller's commit
// (OutputFile::commitAll). On success report holds the loudness line, with
// the engine's speed as a multiple of real time (processor time), and
// blocksWritten (when given) the blocks written; on failure the problem and
// the exit code to use, and out is abandoned.
bool runRenderJob(const RenderJob& job, OutputFile& out, std::string& report, int& exitCode,
                  int64_t* blocksWritten = nullptr, bool commit = true);

}  // namespace kettle::tool
