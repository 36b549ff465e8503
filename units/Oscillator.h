#pragma once

#include <cstdint>

#include "dsp/KernelMemo.h"
#include "format/OscillatorKind.h"
#include "units/Pitch.h"

namespace kettle {

// Base of the nine oscillator kinds. The modulation matrix writes pitch and
// shape once per block; render then adds one block of 128 mono samples into
// the voice buffer (it never overwrites).
class Oscillator {
public:
    virtual ~Oscillator() = default;
    // Start of a note. Only the sample player reads the note number; a
    // retrigger calls this with note 0 on click oscillators alone.
    virtual void trigger(uint8_t note) = 0;
    // Adds 128 samples × level into buffer; it never overwrites (filters,
    // effects and instruments do: their render overwrites its output).
    virtual void render(float* buffer, float level) = 0;
    // For a block whose render would add the same zero to every sample:
    // makes the change to the state that render would make, sets zero to
    // what each sample of a block of -0 holds afterwards (+0 or -0) and
    // returns true, so that the caller can stand in a block of that zero
    // for the unit's output without rendering it. Returns false, changing
    // nothing, for any other block, and always for most kinds.
    virtual bool skipSilentBlock(float level, float& zero) {
        (void)level;
        (void)zero;
        return false;
    }
    // The kind whose loop runOscillatorJobs may run beside others of its
    // kind (in lanes, or for plucks several loops interleaved) in place of
    // render; 0 for units that always render themselves. A plain read: the
    // job runners ask for it per unit and block.
    int32_t laneKind() const { return laneKind_; }

    float pitch = 0.0f;  // note number / 128 plus transposition, detune and modulation
    float shape = 0.0f;  // the kind's own parameter

    // kernel(argument), computed again only when the argument changed. A
    // unit always passes the one frequency kernel of its kind.
    template <class Kernel>
    float memoized(float argument, Kernel kernel) {
        return frequencyMemo(argument, kernel);
    }
    // oscillatorFrequency(baseHz, argument) through memoized; a unit always
    // passes its kind's one base.
    float frequency(float baseHz, float argument) {
        return memoized(argument, [baseHz](float x) { return oscillatorFrequency(baseHz, x); });
    }
    // Whether frequency(baseHz, argument) is kept, and keeping one worked
    // out elsewhere (oscillatorFrequencies with the kind's base), so that
    // many units' frequencies can be computed side by side.
    bool knowsFrequency(float argument) const { return frequencyMemo.holds(argument); }
    void keepFrequency(float argument, float hz) { frequencyMemo.keep(argument, hz); }

protected:
    Oscillator() = default;
    // For a kind that runs beside others of its kind.
    explicit Oscillator(OscillatorKind laneKind) : laneKind_(static_cast<int32_t>(laneKind)) {}

private:
    KernelMemo frequencyMemo;
    int32_t laneKind_ = 0;
};

// Works out frequency(baseHz, pitch) for the units whose pitch changed
// since they last kept one, side by side, so that their exponentials
// overlap; each unit then finds its own in frequency. All units must be of
// kinds whose frequency comes from baseHz and their pitch.
void prepareFrequencies(Oscillator* const* units, int count, float baseHz);

// A new zero-filled unit of the given kind, or nullptr for a kind outside
// 1..9 or a failed allocation. Destroy with destroyObject.
Oscillator* createOscillator(int32_t kind);

}  // namespace kettle
