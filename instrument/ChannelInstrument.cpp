#include "engine/Instrument.h"

namespace kettle {

// Interim: no instrument is built until the voice side exists, so every
// channel is silent.
Instrument* createInstrument(const uint8_t*) { return nullptr; }

}  // namespace kettle
