/*
 * Zero-initialised storage for the shared block of +0 frames.
 */
#include "dsp/SilentFrames.h"

namespace kettle {

const float silentFrames[blockFrames] = {};

}  // namespace kettle
