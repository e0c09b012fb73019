// A rescue errand ends: when the bot has come to a caller who is up, when the caller gets
// up after the bot came, and at the latest after kErrandSeconds, so one call never
// parks the team at the call point for the rest of the match.

#include "combat/walled_floor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace cagebreak {
namespace {

using test::Bot;
using test::FighterOptions;
using test::FighterParts;
using test::WalledFloorFixture;

const Vec3 kCallPoint(8, 0, 0);

float Horizontal(Vec3 a, Vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

struct ErrandCase {
    const char* name;
    bool knownCaller;
    bool callerDown;   // at the call
    double callerUpAt; // seconds after the call; < 0: stays as it is
    double endsFrom;   // the errand ends within [endsFrom, endsBy] seconds of the call
    double endsBy;
};

std::ostream& operator<<(std::ostream& os, const ErrandCase& c) {
    return os << c.name;
}

class RescueErrand : public ::testing::TestWithParam<ErrandCase> {};

TEST_P(RescueErrand, EndsWhenDoneOrOverTime) {
    const ErrandCase& c = GetParam();
    WalledFloorFixture f;
    Bot bot = f.MakeBot("B", Vec3(0, 0, 0), true);
    FighterParts caller = f.Fighter("Caller", Vec3(-25, 0, 25), FighterOptions{.team = 0});
    f.Frames(2);
    caller.c->death = c.callerDown;
    bot.ai->Recuse(kCallPoint, c.knownCaller ? Handle<Character>(caller.c) : Handle<Character>());
    ASSERT_TRUE(bot.ai->recusing);

    double start = f.world.time().time;
    double ended = -1;
    float nearestToCall = 1e9f;
    while (f.world.time().time - start < AIController::kErrandSeconds + 3 && ended < 0) {
        double t = f.world.time().time - start;
        if (c.callerUpAt >= 0 && t >= c.callerUpAt) {
            caller.c->death = false;
        }
        f.Frames(1);
        nearestToCall = std::min(nearestToCall, Horizontal(bot.ai->transform().position(), kCallPoint));
        if (!bot.ai->recusing) {
            ended = f.world.time().time - start;
        }
    }
    ASSERT_GE(ended, 0) << "the errand never ended";
    EXPECT_GE(ended, c.endsFrom);
    EXPECT_LE(ended, c.endsBy);
    EXPECT_LT(nearestToCall, 1.0f) << "the bot came to the call point";

    // Then it patrols again: it leaves the call point.
    f.Run(4);
    EXPECT_GT(Horizontal(bot.ai->transform().position(), kCallPoint), 2.0f);
    EXPECT_FALSE(bot.ai->target == kCallPoint);
}

// Walking 8 units at 4 units/s takes about 2 s.
INSTANTIATE_TEST_SUITE_P(Motion, RescueErrand,
                         ::testing::Values(ErrandCase{"CallerUpEndsOnArrival", true, false, -1, 1.5, 3.5},
                                           ErrandCase{"UnknownCallerEndsOnArrival", false, false, -1, 1.5, 3.5},
                                           ErrandCase{"CallerUpAfterTheBotCame", true, true, 6, 6, 6.2},
                                           ErrandCase{"CallerDownEndsAtTheTimeOut", true, true, -1,
                                                      AIController::kErrandSeconds,
                                                      AIController::kErrandSeconds + 0.1}),
                         [](const ::testing::TestParamInfo<ErrandCase>& info) { return std::string(info.param.name); });

// A downed bot whose body is caged elsewhere keeps heading for the call once revived.
TEST(RescueErrandPlacement, MovingTheAgentKeepsTheErrand) {
    WalledFloorFixture f;
    Bot bot = f.MakeBot("B", Vec3(0, 0, 0), false);
    f.Frames(2);
    bot.ai->Recuse(kCallPoint, Handle<Character>());
    bot.ai->PlaceAt(Vec3(-6, 0, -4));
    EXPECT_LT(Horizontal(bot.ai->transform().position(), Vec3(-6, 0, -4)), 0.05f);
    EXPECT_TRUE(bot.agent->hasPath());
    EXPECT_LT(Horizontal(bot.agent->destination(), kCallPoint), 0.1f);
    EXPECT_TRUE(bot.ai->recusing);
}

} // namespace
} // namespace cagebreak
