#pragma once

#include <cstdint>

struct SRC_STATE_tag;

namespace kettle::lv2 {

// Carries the engine's master blocks (128 stereo frames at 44,100 Hz) to the
// host's rate and buffer size. Blocks go in whole; the host takes any number
// of frames out. The queue starts with enough silence that a block is always
// pushed before its frames are taken, which is the plugin's latency.
//
// At 44,100 Hz the floats pass through unchanged and the lead is one block.
// At any other rate a sinc converter from libsamplerate resamples them; its
// own delay, measured when the stage is made, is added to the latency. After
// construction nothing here allocates.
class OutputFifo {
public:
    explicit OutputFifo(double hostRate);
    ~OutputFifo();
    OutputFifo(const OutputFifo&) = delete;
    OutputFifo& operator=(const OutputFifo&) = delete;

    // Whether the converter could be made (always at 44,100 Hz).
    bool ready() const { return converter != nullptr || passThrough; }
    // Frames at the host's rate from a frame of the engine to its output.
    double latency() const { return latencyFrames; }
    // The host frame at which engine block `block` (from 0) ends: events
    // at this frame or later belong to later blocks.
    int64_t blockEnd(int64_t block) const;

    // One master block, 256 interleaved floats.
    void push(const float* block);
    // Takes frames out into two channel buffers; silence if it ever ran dry.
    void pull(float* left, float* right, uint32_t frames);
    // Back to the start: only the leading silence queued.
    void reset();

private:
    static constexpr int capacityFrames = 16384;

    void append(const float* interleaved, int64_t frames);

    int64_t hostRate;
    bool passThrough;
    SRC_STATE_tag* converter = nullptr;
    double ratio;
    int64_t leadFrames = 0;
    double latencyFrames = 0.0;
    float ring[2 * capacityFrames] = {};
    int64_t readAt = 0;
    int64_t writeAt = 0;
    float converted[2 * capacityFrames / 4] = {};
};

}  // namespace kettle::lv2
