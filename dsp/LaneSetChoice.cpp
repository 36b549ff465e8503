#include "dsp/LaneSetChoice.h"

namespace kettle {

namespace {

bool detectWideLanes() {
#if KETTLE_WIDE_LANES
    // Safe before other constructors have run; the check covers the
    // operating system's support for the 256-bit registers as well.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool detectExtendedRegisters() {
#if KETTLE_WIDE_LANES
    // The check covers the operating system's saving of the 32 registers
    // and the mask registers as well.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
#else
    return false;
#endif
}

const bool wideAvailable = detectWideLanes();
bool wideInUse = wideAvailable;
const bool extendedAvailable = detectExtendedRegisters();
bool extendedInUse = extendedAvailable;

}  // namespace

bool wideLanesAvailable() { return wideAvailable; }
bool wideLanesInUse() { return wideInUse; }
void useWideLanes(bool on) { wideInUse = on && wideAvailable; }
bool extendedRegistersAvailable() { return extendedAvailable; }
bool extendedRegistersInUse() { return extendedInUse && wideInUse; }
void useExtendedRegisters(bool on) { extendedInUse = on && extendedAvailable; }

}  // namespace kettle
