#pragma once

#include <cstddef>
#include <vector>

namespace kettle::test {

// Frequency in Hz of a periodic signal from its rising zero crossings, each
// placed between samples by linear interpolation: (crossings − 1) periods
// between the first and the last. stride picks one channel of interleaved
// audio. Returns 0 when fewer than two crossings are found.
inline double measureFrequency(const float* samples, std::size_t frames, std::size_t stride = 1,
                               double frameRate = 44100.0) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < frames; ++i) {
        const double before = samples[(i - 1) * stride];
        const double after = samples[i * stride];
        if (before < 0.0 && after >= 0.0) crossings.push_back(static_cast<double>(i - 1) + before / (before - after));
    }
    if (crossings.size() < 2) return 0.0;
    return static_cast<double>(crossings.size() - 1) * frameRate / (crossings.back() - crossings.front());
}

}  // namespace kettle::test
