#pragma once

#include "dsp/Constants.h"

namespace kettle {

// One block of +0, one value per frame: the source of a lane or a voice slot
// that has nothing to give. (The mixer's stereo silentBlock is a block of its
// own, recognised by its address; a missing oscillator's output is -0.)
extern const float silentFrames[blockFrames];

}  // namespace kettle
