#include "tools/cli/LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>

#include "dsp/Constants.h"

namespace kettle::tool {

LoudnessMeter::LoudnessMeter()
    : state(ebur128_init(2, sampleRateHz, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)) {}

LoudnessMeter::~LoudnessMeter() {
    if (state != nullptr) ebur128_destroy(&state);
}

void LoudnessMeter::add(const int16_t* pcm, std::size_t frames) {
    for (std::size_t k = 0; k < frames * 2; ++k) clamped += (pcm[k] >= 32767 || pcm[k] <= -32767) ? 1 : 0;
    if (state != nullptr) ebur128_add_frames_short(state, pcm, frames);
}

std::string LoudnessMeter::summary() const {
    double loudness = -HUGE_VAL;
    double peak = 0.0;
    if (state != nullptr) {
        ebur128_loudness_global(state, &loudness);
        for (unsigned channel = 0; channel < 2; ++channel) {
            double channelPeak = 0.0;
            if (ebur128_true_peak(state, channel, &channelPeak) == EBUR128_SUCCESS && channelPeak > peak) {
                peak = channelPeak;
            }
        }
    }
    char text[160];
    const double peakDb = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    std::snprintf(text, sizeof text, "%.1f LUFS integrated, true peak %.1f dBTP, %llu clamped values", loudness,
                  peakDb, static_cast<unsigned long long>(clamped));
    return text;
}

}  // namespace kettle::tool
