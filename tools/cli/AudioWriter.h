#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/cli/AudioFormat.h"
#include "tools/cli/OutputFile.h"

namespace kettle::tool {

// Writes a render, block by block, into an opened OutputFile in one of the
// audio formats. Files go through libsndfile (which writes RF64 once a WAV
// passes 4 GiB, and plain WAV below); a WAV to a pipe, FIFO or device, which
// cannot be patched afterwards, carries the sizes of the known length from
// the start; raw and f32 are the bytes as they stand.
class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // pcm holds 256 interleaved 16-bit values per block; master the 256
    // floats of each master block (read only when wantsMaster()).
    virtual bool write(const int16_t* pcm, const float* master, int blocks) = 0;
    // Completes the data (encoder tails, headers) before the file is committed.
    virtual bool finish() = 0;
    virtual bool wantsMaster() const { return false; }
    const std::string& error() const { return errorText; }

protected:
    std::string errorText;
};

// A writer for a render of exactly `frames` stereo frames, or null with the
// reason in error (a format that needs a regular file, say).
std::unique_ptr<AudioWriter> openAudioWriter(AudioFormat format, OutputFile& out, uint64_t frames, std::string& error);

}  // namespace kettle::tool
