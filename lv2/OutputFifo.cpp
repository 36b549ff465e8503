#include "lv2/OutputFifo.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

#include "dsp/Constants.h"

namespace kettle::lv2 {

namespace {

// Fine enough that nothing below 19 kHz is touched, and cheap enough for a
// live plugin.
constexpr int converterType = SRC_SINC_MEDIUM_QUALITY;

// Runs `blocks` engine blocks through a fresh converter, with a click at the
// start of block `clickBlock`, and reports how far the output count falls
// behind the input at worst (in output frames) and where the click comes out
// against where it went in.
struct ConverterDelay {
    double heldBack = 0.0;
    double shift = 0.0;
};

ConverterDelay measureDelay(double ratio) {
    constexpr int blocks = 64;
    constexpr int clickBlock = 40;
    int error = 0;
    SRC_STATE* probe = src_new(converterType, 2, &error);
    ConverterDelay delay;
    if (probe == nullptr) return delay;
    std::vector<float> in(2 * blockFrames), out;
    std::vector<float> buffer(2 * 4 * blockFrames * static_cast<size_t>(std::ceil(ratio) + 1));
    int64_t produced = 0;
    for (int b = 0; b < blocks; ++b) {
        std::fill(in.begin(), in.end(), 0.0f);
        if (b == clickBlock) in[0] = in[1] = 1.0f;
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = blockFrames;
        data.data_out = buffer.data();
        data.output_frames = static_cast<long>(buffer.size() / 2);
        data.src_ratio = ratio;
        src_process(probe, &data);
        produced += data.output_frames_gen;
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * data.output_frames_gen);
        const double expected = (b + 1) * blockFrames * ratio;
        delay.heldBack = std::max(delay.heldBack, expected - static_cast<double>(produced));
    }
    src_delete(probe);
    size_t peak = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    }
    delay.shift = static_cast<double>(peak / 2) - clickBlock * blockFrames * ratio;
    return delay;
}

}  // namespace

OutputFifo::OutputFifo(double rate)
    : hostRate(std::llround(rate)),
      passThrough(hostRate == sampleRateHz),
      ratio(static_cast<double>(hostRate) / sampleRateHz) {
    if (passThrough) {
        leadFrames = blockFrames;
        latencyFrames = blockFrames;
    } else if (hostRate > 0 && ratio <= 8.0 && ratio >= 0.125) {
        int error = 0;
        converter = src_new(converterType, 2, &error);
        const ConverterDelay delay = measureDelay(ratio);
        // One block at the host's rate, what the converter holds back, and a
        // frame either side for the rounding of block ends.
        leadFrames = static_cast<int64_t>(std::ceil(blockFrames * ratio + delay.heldBack)) + 2;
        latencyFrames = std::round(static_cast<double>(leadFrames) + delay.shift);
    }
    reset();
}

OutputFifo::~OutputFifo() {
    if (converter != nullptr) src_delete(converter);
}

int64_t OutputFifo::blockEnd(int64_t block) const {
    // The first host frame h with h * 44100 / hostRate >= (block + 1) * 128.
    const int64_t engineFrames = (block + 1) * blockFrames;
    return (engineFrames * hostRate + sampleRateHz - 1) / sampleRateHz;
}

void OutputFifo::append(const float* interleaved, int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t slot = (writeAt + i) % capacityFrames;
        ring[2 * slot] = interleaved[2 * i];
        ring[2 * slot + 1] = interleaved[2 * i + 1];
    }
    writeAt += frames;
}

void OutputFifo::push(const float* block) {
    if (passThrough) {
        append(block, blockFrames);
        return;
    }
    if (converter == nullptr) return;
    SRC_DATA data{};
    data.data_in = block;
    data.input_frames = blockFrames;
    data.src_ratio = ratio;
    while (data.input_frames > 0) {
        data.data_out = converted;
        data.output_frames = capacityFrames / 8;
        if (src_process(converter, &data) != 0) return;
        append(converted, data.output_frames_gen);
        data.data_in += 2 * data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }
}

void OutputFifo::pull(float* left, float* right, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        if (readAt < writeAt) {
            const int64_t slot = readAt % capacityFrames;
            left[i] = ring[2 * slot];
            right[i] = ring[2 * slot + 1];
            ++readAt;
        } else {
            left[i] = right[i] = 0.0f;
        }
    }
}

void OutputFifo::reset() {
    readAt = 0;
    writeAt = leadFrames;
    for (int64_t i = 0; i < leadFrames; ++i) ring[2 * i] = ring[2 * i + 1] = 0.0f;
    if (converter != nullptr) src_reset(converter);
}

}  // namespace kettle::lv2
