#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ebur128.h>

namespace kettle::tool {

// Measures a render as it is written: integrated loudness (ITU-R BS.1770 /
// EBU R128, through libebur128), the maximum true peak, and how many 16-bit
// values were clamped to full scale. The measuring (the true peak's
// oversampling costs as much as the engine) runs on a thread of its own,
// beside the render: add() hands over a copy and returns.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved stereo 16-bit frames, in order.
    void add(const int16_t* pcm, std::size_t frames);

    // Waits for everything added to be measured, then: "-14.2 LUFS
    // integrated, true peak -0.8 dBTP, 0 clamped values"; a silent render
    // reads "-inf LUFS".
    std::string summary();
    // After summary().
    uint64_t clampedValues() const { return clamped; }

private:
    void measure();
    void finish();
    void countClamped(const int16_t* values, std::size_t count);

    ebur128_state* state = nullptr;
    uint64_t clamped = 0;  // counted by the measuring thread

    // What add() handed over and the measuring thread has not taken yet; a
    // few chunks at most, so that a render never runs far ahead of it.
    static constexpr std::size_t queued = 4;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<int16_t>> chunks;
    std::vector<std::vector<int16_t>> spares;  // measured chunks, for reuse
    bool closing = false;
    std::thread worker;
};

}  // namespace kettle::tool
