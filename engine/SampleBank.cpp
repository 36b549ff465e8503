#include "engine/SampleBank.h"

#include "format/ByteReader.h"
#include "engine/Memory.h"

namespace kettle {

KETTLE_THREAD_LOCAL SampleBank* engineSampleBank = nullptr;
KETTLE_THREAD_LOCAL SampleBank sampleBank;

void SampleBank::clear() {
    for (SampleSlot& slot : slots) slot = SampleSlot{};
}

void SampleBank::decode(const uint8_t* sampleImage) {
    if (sampleImage == nullptr) return;
    const uint8_t* at = sampleImage;
    for (int s = 0; s < sampleSlotCount; ++s) {
        const int count = loadU16(at);
        if (count == 0) return;
        const auto* values = reinterpret_cast<const int8_t*>(at + sampleCountBytes);
        const int length = s == smoothedSlot ? count * smoothingExpansion : count;
        auto* data = static_cast<float*>(allocateMemory(sizeof(float) * static_cast<unsigned>(length)));
        if (data != nullptr) {
            if (s == smoothedSlot) {
                // y <- x/512 + 0.75 y, four steps per input value; a steady x
                // settles at x/128, the scale of plain decoding. The state is
                // carried in double, each stored value rounded to float.
                double y = 0.0;
                for (int k = 0; k < count; ++k) {
                    for (int r = 0; r < smoothingExpansion; ++r) {
                        y = values[k] / 512.0 + 0.75 * y;
                        data[k * smoothingExpansion + r] = static_cast<float>(y);
                    }
                }
            } else {
                for (int k = 0; k < count; ++k) data[k] = values[k] / 128.0f;
            }
            slots[s].data = data;
            slots[s].last = length - 1;
        }
        at += sampleCountBytes + count;
    }
}

void SampleBank::release() {
    for (SampleSlot& slot : slots) {
        freeMemory(slot.data);
        slot = SampleSlot{};
    }
}

}  // namespace kettle
