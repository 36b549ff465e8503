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
};

// The block after the song's end: its last event's block, then five seconds
// of tail, in whole blocks.
int64_t songEndBlock(const SongLayout& layout);

// Renders the job into out (prepared, not yet opened) and commits it. On
// success report holds the loudness line, with the engine's speed as a
// multiple of real time (processor time); on failure the problem and the
// exit code to use.
bool runRenderJob(const RenderJob& job, OutputFile& out, std::string& report, int& exitCode);

}  // namespace kettle::tool
