#pragma once

#include "dsp/FloatMode.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kettle::lv2 {

// The engine's floats depend on flush-to-zero, which the offline renderer
// sets. The plugin sets it while it renders or builds a synth on a host's
// thread and gives the host back its own mode afterwards.
class FloatModeScope {
public:
    FloatModeScope() {
#if defined(__SSE__)
        saved = _mm_getcsr();
#endif
        enableFlushToZero();
    }
    ~FloatModeScope() {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

}  // namespace kettle::lv2
