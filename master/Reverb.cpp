#include "master/Reverb.h"

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"

namespace kettle {

namespace {

// Right-half comb lengths 1635, 1741, 1801, 1873 and 1926 over 1309: every
// right comb loses the same fraction of its level per frame.
constexpr float combExponent[Reverb::combCount - 1] = {1.249045f, 1.3300229f, 1.3758594f, 1.4308633f,
                                                       1.4713522f};

inline int32_t advance(int32_t position, int32_t start, int32_t end) {
    ++position;
    return position == end ? start : position;
}

}  // namespace

void Reverb::process(const ReverbParams& params, const float* input, float* output) {
    const float gain = params.gain;
    if (gain != lastGain) {
        combGain[0] = gain;
        for (int k = 1; k < combCount; ++k) combGain[k] = power(gain, combExponent[k - 1]);
        lastGain = gain;
    }

    phase += 0.003f;
    if (phase > 1.0f) phase -= 1.0f;
    const float t = phase * twoPi;
    const float a = sine(t) * 0.2f + 0.7f;
    const float b = cosine(t) * 0.15f + 0.6f;
    const float cR = b + 0.1f;
    const float cL = a + 0.05f;

    // A tiny per-block offset (at most 5e-7) from the reverb's own generator.
    reverbSeed = reverbSeed * 0x7FFF9u + 3133731u;
    const float s = static_cast<float>(static_cast<int32_t>(reverbSeed));
    const float n = 1.16415322e-16f - s * 2.32830643e-16f;

    const float damping = params.damping;
    const float h = 1.0f - damping;

    // The state in locals: output may point anywhere, so stores through it
    // would otherwise force every position and filter state to be reloaded.
    float* const right = rightMemory;
    float* const left = leftMemory;
    int32_t allpass1 = allpassPos[0];
    int32_t allpass2 = allpassPos[1];
    int32_t posRight[combCount];
    int32_t posLeft[combCount];
    float gains[combCount];
    float lowRight[combCount];
    float lowLeft[combCount];
    for (int k = 0; k < combCount; ++k) {
        posRight[k] = combPosRight[k];
        posLeft[k] = combPosLeft[k];
        gains[k] = combGain[k];
        lowRight[k] = low[k][0];
        lowLeft[k] = low[k][1];
    }

    for (int j = 0; j < blockFrames; ++j) {
        const float xL = input[2 * j] + n;
        const float xR = n - input[2 * j + 1];  // the right channel enters inverted
        const float uR = 0.2f * xL + xR;
        const float uL = 0.2f * xR + xL;

        // Allpass 1: the right half adds the stored value, the left subtracts it.
        const int32_t p = allpass1;
        const float y1 = a * uR + right[p];
        right[p] = uR - a * y1;
        const float w1 = b * uL - left[p];
        left[p] = uL - b * w1;
        allpass1 = advance(p, allpassStart[0], allpassEnd[0]);

        // Allpass 2: the signs the other way round.
        const int32_t q = allpass2;
        const float y2 = cR * y1 - right[q];
        right[q] = y1 - cR * y2;
        const float z2 = cL * w1 + left[q];
        left[q] = w1 - cL * z2;
        allpass2 = advance(q, allpassStart[1], allpassEnd[1]);

        const float eR = 0.1f * y2;
        const float eL = 0.1f * z2;

        float outLeft = output[2 * j];
        float outRight = output[2 * j + 1];
        for (int k = 0; k < combCount; ++k) {
            const int32_t r = posRight[k];
            const int32_t l = posLeft[k];
            const float dR = right[r];
            const float dL = left[l];
            outLeft += dL;
            outRight += dR;
            lowRight[k] = damping * lowRight[k] + h * dR;
            lowLeft[k] = damping * lowLeft[k] + h * dL;
            right[r] = gains[k] * lowRight[k] + eR;
            left[l] = gains[k] * lowLeft[k] + eL;
            posRight[k] = advance(r, combStartRight[k], combEndRight[k]);
            posLeft[k] = advance(l, combStartLeft[k], combEndLeft[k]);
        }
        output[2 * j] = outLeft;
        output[2 * j + 1] = outRight;
    }

    allpassPos[0] = allpass1;
    allpassPos[1] = allpass2;
    for (int k = 0; k < combCount; ++k) {
        combPosRight[k] = posRight[k];
        combPosLeft[k] = posLeft[k];
        low[k][0] = lowRight[k];
        low[k][1] = lowLeft[k];
    }
}

}  // namespace kettle
