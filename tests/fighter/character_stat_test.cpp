// Level rows and the match clock.

#include "fighter/character_stat.h"
#include "match/time_counter.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Checks how a fighter's level picks its row in the stat tables, and that the match clock follows
// real time and not game time. Both work on single components in an otherwise empty world.
TEST(CharacterStat, SetLevelPicksRowsAndClampsBeyondTheTables) {
    World world;
    auto& s = world.CreateObject("hero").AddComponent<CharacterStat>();
    s.speeds = {3, 3.5f, 4};
    s.damages = {10, 12, 15};
    s.maxHealths = {1000, 1200, 1500};
    MemoryLogSink sink;
    struct Case {
        int level;
        int row;
    };
    // Level 1 is row 0 and level 3 is row 2. Levels 0 and -4 are held at the first row and 9 at
    // the last, yet only one of these calls logs a message.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {-4, 0}, {9, 2}};
    for (const Case& c : cases) {
        s.SetLevel(c.level);
        EXPECT_EQ(s.speed, s.speeds[c.row]) << c.level;
        EXPECT_EQ(s.damage, s.damages[c.row]) << c.level;
        EXPECT_EQ(s.maxHealth, s.maxHealths[c.row]) << c.level;
    }
    EXPECT_EQ(sink.Count("beyond the tables"), 1);
    CharacterStat& empty = world.CreateObject("robot").AddComponent<CharacterStat>();
    empty.maxHealth = 333;
    empty.SetLevel(2);
    // With no tables to read, the value set by hand stays.
    EXPECT_EQ(empty.maxHealth, 333);
}

TEST(TimeCounter, ReadsWallClockSecondsAcrossPausesAndTimeScaleZero) {
    World world;
    auto& tc = world.CreateObject("clock").AddComponent<TimeCounter>();
    EXPECT_EQ(TimeCounter::Instance(), &tc);
    world.Frame(1.0 / 64); // first frame: epoch taken
    world.SetTimeScale(0);
    for (int i = 0; i < 64; ++i) {
        world.Frame(1.0 / 64);
    }
    // 64 frames of 1/64 s give 1 s despite the time scale of 0, and the pause then adds its 30 s
    // in full.
    EXPECT_FLOAT_EQ(tc.GetTime(), 1.0f);
    world.SimulatePause(30);
    EXPECT_FLOAT_EQ(tc.GetTime(), 31.0f);
    // A second counter replaces only the first one's component.
    GameObject& other = world.CreateObject("clock2");
    auto& tc2 = other.AddComponent<TimeCounter>();
    EXPECT_EQ(TimeCounter::Instance(), &tc2);
}

} // namespace
} // namespace cagebreak
