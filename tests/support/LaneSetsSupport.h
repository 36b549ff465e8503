#pragma once

#include <gtest/gtest.h>

#include "dsp/LaneSetChoice.h"

namespace kettle::test {

// Runs check with the lane loops in four lanes, then again in eight where
// this build and processor have them, and leaves the choice as it found it.
template <class Check>
void forEachLaneSet(Check check) {
    const bool before = wideLanesInUse();
    useWideLanes(false);
    {
        SCOPED_TRACE("four lanes");
        check();
    }
    if (wideLanesAvailable()) {
        useWideLanes(true);
        SCOPED_TRACE("eight lanes");
        check();
    }
    useWideLanes(before);
}

}  // namespace kettle::test
