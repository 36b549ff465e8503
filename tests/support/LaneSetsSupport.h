#pragma once

#include <gtest/gtest.h>

#include "dsp/LaneSetChoice.h"

namespace kettle::test {

// Runs check with the lane loops in four lanes, then again in eight where
// this build and processor have them, with sixteen vector registers and
// with 32 where the processor has those, and leaves the choice as it found
// it.
template <class Check>
void forEachLaneSet(Check check) {
    const bool before = wideLanesInUse();
    const bool extendedBefore = extendedRegistersInUse();
    useWideLanes(false);
    {
        SCOPED_TRACE("four lanes");
        check();
    }
    if (wideLanesAvailable()) {
        useWideLanes(true);
        useExtendedRegisters(false);
        {
            SCOPED_TRACE("eight lanes");
            check();
        }
        if (extendedRegistersAvailable()) {
            useExtendedRegisters(true);
            SCOPED_TRACE("eight lanes, 32 registers");
            check();
        }
    }
    useWideLanes(before);
    useExtendedRegisters(extendedBefore);
}

}  // namespace kettle::test
