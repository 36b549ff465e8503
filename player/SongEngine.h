#pragma once

#include <cstdint>

namespace kettle {

// What the audio stream needs of the engine: built once before the worker
// exists, driven only by the worker, destroyed after the worker has ended.
class SongEngine {
public:
    virtual ~SongEngine() = default;
    // Builds the engine. False when its memory cannot be obtained.
    virtual bool build() = 0;
    // Renders `blocks` blocks of 16-bit stereo (512 bytes each) into pcm.
    virtual void renderBlocks(int16_t* pcm, int32_t blocks) = 0;
    virtual void destroy() = 0;
};

}  // namespace kettle
