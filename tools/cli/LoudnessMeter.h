#pragma once

#include <cstdint>
#include <string>

#include <ebur128.h>

namespace kettle::tool {

// Measures a render as it is written: integrated loudness (ITU-R BS.1770 /
// EBU R128, through libebur128), the maximum true peak, and how many 16-bit
// values were clamped to full scale.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved stereo 16-bit frames.
    void add(const int16_t* pcm, std::size_t frames);

    // "-14.2 LUFS integrated, true peak -0.8 dBTP, 0 clamped values"; a
    // silent render reads "-inf LUFS".
    std::string summary() const;
    uint64_t clampedValues() const { return clamped; }

private:
    ebur128_state* state = nullptr;
    uint64_t clamped = 0;
};

}  // namespace kettle::tool
