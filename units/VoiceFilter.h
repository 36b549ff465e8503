#pragma once

#include <cstdint>

#include "dsp/KernelMemo.h"

namespace kettle {

// Filter kinds by record number.
enum class FilterKind : int32_t {
    lowPass = 1,
    bandPass = 2,
    highPass = 3,
    notch = 4,
};

// State-variable filter of a voice: two integrators run twice per sample on
// the same input, with an integrator gain that glides linearly across each
// block to the block's target. The four kinds differ only in which signal
// they output. render overwrites output and may run in place (input ==
// output).
// Integrator gain for a normalized cutoff: 2^(8 × cutoff − 8), held to
// 0.001..1.
float filterCoefficient(float cutoff);

// Damping for a resonance setting: 1 / (10 × resonance + 1). A negative
// resonance (or NaN) counts as 0, so the damping stays in (0, 1].
float filterDamping(float resonance);

class VoiceFilter;
// Works out the target coefficients of the filters whose cutoff changed
// (null entries are skipped) side by side, so that their exponentials
// overlap, and keeps them where targetCoefficient finds them: the same bits
// it would compute itself.
void prepareTargetCoefficients(VoiceFilter* const* filters, int count);

class VoiceFilter {
public:
    virtual ~VoiceFilter() = default;

    // Note start: the gain starts low so the filter opens over the first block.
    void trigger();
    // input: 128 samples, only read; output: 128 samples, overwritten (an
    // oscillator's render adds instead).
    virtual void render(const float* input, float* output) = 0;
    // Which signal render outputs: low, band, high or low + high (a plain
    // read: the job runners ask for it per filter and block).
    FilterKind kind() const { return kind_; }
    // filterCoefficient(cutoff), computed again only when cutoff changed.
    float targetCoefficient() const { return coefficientMemo(cutoff, filterCoefficient); }
    // filterDamping(resonance), computed again only when resonance changed.
    float damping() const { return dampingMemo(resonance, filterDamping); }

    float cutoff = 0.0f;     // 0..1 spans the gain range 1/256..1
    float resonance = 0.0f;  // damping q = 1 / (10 × resonance + 1)
    float coefficient = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float band = 0.0f;
    mutable KernelMemo coefficientMemo;  // a cache only
    mutable KernelMemo dampingMemo;      // a cache only

protected:
    explicit VoiceFilter(FilterKind kind) : kind_(kind) {}

    // The shared loop; Output picks the kind's signal from (low, high, band).
    template <class Output>
    void run(const float* input, float* output, Output pick);

private:
    FilterKind kind_;
};

class LowPassFilter final : public VoiceFilter {
public:
    LowPassFilter() : VoiceFilter(FilterKind::lowPass) {}
    void render(const float* input, float* output) override;
};

class BandPassFilter final : public VoiceFilter {
public:
    BandPassFilter() : VoiceFilter(FilterKind::bandPass) {}
    void render(const float* input, float* output) override;
};

class HighPassFilter final : public VoiceFilter {
public:
    HighPassFilter() : VoiceFilter(FilterKind::highPass) {}
    void render(const float* input, float* output) override;
};

class NotchFilter final : public VoiceFilter {
public:
    NotchFilter() : VoiceFilter(FilterKind::notch) {}
    void render(const float* input, float* output) override;
};

// A new zero-filled unit of the given kind, or nullptr for a kind outside
// 1..4 or a failed allocation. Destroy with destroyObject.
VoiceFilter* createVoiceFilter(int32_t kind);

}  // namespace kettle
