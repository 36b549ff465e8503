/*
 * Turns on the two SSE control bits that replace subnormal floats with zero.
 */
#include "dsp/FloatMode.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define KETTLE_HAS_MXCSR 1
#endif

namespace kettle {

void enableFlushToZero() {
#if defined(KETTLE_HAS_MXCSR)
    constexpr unsigned flushToZero = 0x8000;      // MXCSR.FZ
    constexpr unsigned denormalsAreZero = 0x0040;  // MXCSR.DAZ
    // ORing keeps the rounding mode and exception masks unchanged.
    _mm_setcsr(_mm_getcsr() | flushToZero | denormalsAreZero);
#endif
}

}  // namespace kettle
