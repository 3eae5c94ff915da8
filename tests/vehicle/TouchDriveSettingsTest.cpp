/*
 * Pins which stored controller number selects which touch drive mode.
 */
#include <gtest/gtest.h>

#include "vehicle/TouchDriveSettings.h"

namespace kx::test {
namespace {

TEST(TouchControllerType, StoredModesAndValuesThatAreNone) {
    EXPECT_EQ(TouchModeFromControllerType(0), TouchDriveMode::Buttons);
    EXPECT_EQ(TouchModeFromControllerType(1), TouchDriveMode::Tilt);
    EXPECT_EQ(TouchModeFromControllerType(2), TouchDriveMode::SteeringWheel);
    EXPECT_EQ(TouchModeFromControllerType(3), TouchDriveMode::Joystick);
    // The nearest values outside 0 to 3 give an empty result, so a caller can tell them from
    // Buttons, which is 0.
    EXPECT_FALSE(TouchModeFromControllerType(4));
    EXPECT_FALSE(TouchModeFromControllerType(-1));
}

}  // namespace
}  // namespace kx::test
