#pragma once

namespace kettle {

// Sets flush-to-zero and denormals-are-zero for the calling thread. Decaying
// tails otherwise fall into subnormal floats, which are many times slower on
// x86; the player's worker and the offline renderer both set it, so they
// produce the same bytes. Does nothing on targets without SSE control bits.
void enableFlushToZero();

}  // namespace kettle
