#pragma once

#include <cstdint>

#include "format/ByteReader.h"

namespace kettle {

// The 88-byte master record inside the song image. It sits at an odd offset in
// the stored song, so every field is read in place with unaligned
// little-endian loads; the engine never writes it.
//
//   offset  0: effectKind[4]      int32  kind of the unit in effect slot 0..3
//   offset 16: effectParam1[4]    float  copied into the slot's param1 before every render
//   offset 32: effectParam2[4]    float  copied into the slot's param2 before every render
//   offset 48: effectReturn[4]    float  level setting: slot output into the master block
//   offset 64: effectToReverb[4]  float  level setting: slot output into the reverb bus
//   offset 80: reverbTime         float  reverb decay setting, 0..1
//   offset 84: reverbDamping      float  the reverb's comb low-pass coefficient
class MasterParams {
public:
    static constexpr int bytes = 88;
    static constexpr int slotCount = 4;
    static constexpr int slotBytes = 4;  // each per-slot array holds one 4-byte value per slot
    static constexpr int effectKindOffset = 0;
    static constexpr int effectParam1Offset = 16;
    static constexpr int effectParam2Offset = 32;
    static constexpr int effectReturnOffset = 48;
    static constexpr int effectToReverbOffset = 64;
    static constexpr int reverbTimeOffset = 80;
    static constexpr int reverbDampingOffset = 84;

    explicit MasterParams(const uint8_t* record = nullptr) : record(record) {}

    const uint8_t* data() const { return record; }

    // slot must be 0..3.
    int32_t effectKind(int slot) const { return loadI32(record + effectKindOffset + slotBytes * slot); }
    float effectParam1(int slot) const { return loadF32(record + effectParam1Offset + slotBytes * slot); }
    float effectParam2(int slot) const { return loadF32(record + effectParam2Offset + slotBytes * slot); }
    float effectReturn(int slot) const { return loadF32(record + effectReturnOffset + slotBytes * slot); }
    float effectToReverb(int slot) const { return loadF32(record + effectToReverbOffset + slotBytes * slot); }
    float reverbTime() const { return loadF32(record + reverbTimeOffset); }
    float reverbDamping() const { return loadF32(record + reverbDampingOffset); }

private:
    const uint8_t* record;
};

}  // namespace kettle
