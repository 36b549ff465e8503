#pragma once

#include "dsp/FloatMode.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define KETTLE_FLOAT_MODE_SAVED 1
#endif

namespace kettle {

// Flush-to-zero for the calling thread while the scope lasts, then the mode
// the thread had: the engine's floats depend on it, and a host's or a
// caller's own code must get its mode back.
class FloatModeScope {
public:
    FloatModeScope() {
#if KETTLE_FLOAT_MODE_SAVED
        saved = _mm_getcsr();
#endif
        enableFlushToZero();
    }
    ~FloatModeScope() {
#if KETTLE_FLOAT_MODE_SAVED
        _mm_setcsr(saved);
#endif
    }
    FloatModeScope(const FloatModeScope&) = delete;
    FloatModeScope& operator=(const FloatModeScope&) = delete;

private:
#if KETTLE_FLOAT_MODE_SAVED
    unsigned saved = 0;
#endif
};

}  // namespace kettle
