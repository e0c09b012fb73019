/*
 * Runs one frame of a bare World and checks that its frame counter reads 1.
 */
#include "platform/core/world.h"

#include <gtest/gtest.h>

TEST(Smoke, WorldRunsAFrame) {
    cagebreak::World world;
    world.Frame(1.0 / 60);
    EXPECT_EQ(world.time().frameCount, 1u);
}
