#pragma once

// Small helpers shared by the master-section tests: a master record to fill
// and owning pointers for engine objects.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Memory.h"
#include "format/MasterParams.h"
#include "format/SongImageWriter.h"

namespace kettle::test {

struct EngineDeleter {
    template <class T>
    void operator()(T* object) const {
        destroyObject(object);
    }
};

template <class T>
using Owned = std::unique_ptr<T, EngineDeleter>;

template <class T, class... Args>
Owned<T> make(Args&&... args) {
    return Owned<T>(createObject<T>(std::forward<Args>(args)...));
}

// An 88-byte master record, all zero until set. Stored at an odd address
// inside a larger buffer, as in the stored song, so reads must be unaligned.
struct MasterRecord {
    std::array<uint8_t, MasterParams::bytes + 1> storage{};
    uint8_t* data() { return storage.data() + 1; }

    void setKind(int slot, int32_t kind) { storeI32(data() + MasterParams::effectKindOffset + 4 * slot, kind); }
    void setParam1(int slot, float v) { storeF32(data() + MasterParams::effectParam1Offset + 4 * slot, v); }
    void setParam2(int slot, float v) { storeF32(data() + MasterParams::effectParam2Offset + 4 * slot, v); }
    void setReturn(int slot, float v) { storeF32(data() + MasterParams::effectReturnOffset + 4 * slot, v); }
    void setToReverb(int slot, float v) {
        storeF32(data() + MasterParams::effectToReverbOffset + 4 * slot, v);
    }
    void setReverbTime(float v) { storeF32(data() + MasterParams::reverbTimeOffset, v); }
    void setReverbDamping(float v) { storeF32(data() + MasterParams::reverbDampingOffset, v); }
};

// Deterministic test signal in [-1, 1), independent of the engine's generators.
class TestSignal {
public:
    explicit TestSignal(uint32_t seed) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }

private:
    uint32_t state;
};

}  // namespace kettle::test
