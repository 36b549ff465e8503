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

const bool wideAvailable = detectWideLanes();
bool wideInUse = wideAvailable;

}  // namespace

bool wideLanesAvailable() { return wideAvailable; }
bool wideLanesInUse() { return wideInUse; }
void useWideLanes(bool on) { wideInUse = on && wideAvailable; }

}  // namespace kettle
