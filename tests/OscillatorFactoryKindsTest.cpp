/*
 * Checks createOscillator on each kind from 3 to 9. Each one must give an object of its own type
 * with pitch and shape at zero. Values outside one to nine must give null, and a sample unit must
 * render nothing until it is triggered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "tests/support/OscillatorHarness.h"
#include "units/BandNoiseOscillator.h"
#include "units/BounceOscillator.h"
#include "units/ClickOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PluckOscillator.h"
#include "units/SampleOscillator.h"

namespace kettle {
namespace {

TEST(OscillatorFactoryKinds, MakesEachKindAsItsOwnType) {
    struct Case {
        int32_t kind;
        const std::type_info& type;
    };
    const Case cases[] = {
        {3, typeid(BounceOscillator)},     {4, typeid(ParabolicSineOscillator)},
        {5, typeid(BandNoiseOscillator)},  {6, typeid(ClickOscillator)},
        {7, typeid(PluckOscillator)},      {8, typeid(SampleOscillator)},
        {9, typeid(HighNoiseOscillator)},
    };
    for (const Case& c : cases) {
        Oscillator* unit = createOscillator(c.kind);
        ASSERT_NE(unit, nullptr) << "kind " << c.kind;
        // typeid on the dereferenced pointer gives the object's own type, not Oscillator, so a
        // wrong subclass for a kind fails here.
        EXPECT_EQ(typeid(*unit), c.type) << "kind " << c.kind;
        EXPECT_EQ(unit->pitch, 0.0f);
        EXPECT_EQ(unit->shape, 0.0f);
        // Each unit is released with destroyObject before the next kind is made.
        destroyObject(unit);
    }
}

TEST(OscillatorFactoryKinds, MakesNothingOutsideOneToNine) {
    // Covers both edges of the range, negative kinds and both int32 extremes.
    for (int32_t kind : {0, 10, -1, -7, INT32_MIN, INT32_MAX}) EXPECT_EQ(createOscillator(kind), nullptr) << kind;
}

TEST(OscillatorFactoryKinds, SampleUnitStartsIdle) {
    auto unit = test::makeUnit<SampleOscillator>(OscillatorKind::sample);
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->playing);
    // Rendering before any trigger adds nothing and reads no data.
    const auto out = test::renderBlocks(*unit, 1, 1.0f, 0.5f);
    // The block is passed in filled with 0.5. Every sample still being exactly 0.5 shows that the
    // untriggered unit added nothing.
    for (float v : out) ASSERT_EQ(v, 0.5f);
}

}  // namespace
}  // namespace kettle
