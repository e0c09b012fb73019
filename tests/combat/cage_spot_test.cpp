// Where a cage stands: a fighter downed beside a wall is pushed straight off it (not
// along it), a bot's navigation agent goes with the body, and a caged body stays put.

#include "walled_floor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace cagebreak {
namespace {

using test::AddCage;
using test::Bot;
using test::CageParts;
using test::FighterOptions;
using test::FighterParts;
using test::WalledFloorFixture;

struct CageSpot : WalledFloorFixture {
    FighterParts enemy = Fighter("E", Vec3(0, 0, 0), FighterOptions{.team = 1});

    void Down(FighterParts& f) { f.hc->TakeDamage(Shot(enemy, 5000)); }
    // Horizontal distance from `p` to the nearest point of the named wall.
    float FromWall(const char* wall, Vec3 p) const {
        Vec3 q = world.FindByName(wall)->GetComponent<BoxCollider>()->bounds().ClosestPoint(p);
        return std::hypot(p.x - q.x, p.z - q.z);
    }
    // Runs until the cage has closed; false when it did not within `limit` seconds.
    bool UntilCaged(const CageParts& cage, double limit = 6) {
        for (double t = 0; t < limit; t += 0.02) {
            if (cage.cage->gameObject().activeSelf()) {
                return true;
            }
            world.Frame(1.0 / 50);
        }
        return cage.cage->gameObject().activeSelf();
    }
};

struct WallCase {
    const char* name;
    const char* wall;
    Vec3 downedAt;
    Vec3 offTheWall; // unit, horizontal, pointing away from the wall
};

std::ostream& operator<<(std::ostream& os, const WallCase& c) {
    return os << c.name;
}

class BesideAWall : public ::testing::TestWithParam<WallCase> {};

TEST_P(BesideAWall, TheCageIsPushedStraightOffItAndTheAgentFollows) {
    const WallCase& c = GetParam();
    CageSpot f;
    Bot bot = f.MakeBot("B", c.downedAt, false);
    CageParts cage = AddCage(f.world, bot.f);
    f.Frames(2);
    ASSERT_LT(bot.Apart(), 0.05f) << "the agent starts at the body";
    f.Down(bot.f);
    ASSERT_TRUE(f.UntilCaged(cage));

    Vec3 moved = bot.f.root().transform().position() - c.downedAt;
    moved.y = 0;
    float off = glm::dot(moved, c.offTheWall);
    float along = glm::length(moved - c.offTheWall * off);
    EXPECT_GT(off, 0.0f) << "moved off the wall";
    EXPECT_LT(off, 1.5f) << "no further than the footprint needs";
    EXPECT_LT(along, 0.05f) << "not slid along the wall";
    // The 2 x 2 footprint is clear of the wall.
    EXPECT_GE(f.FromWall(c.wall, bot.f.root().transform().position()), 0.99f);
    EXPECT_LT(bot.Apart(), 0.15f) << "the brain stands where the body was caged";
}

INSTANTIATE_TEST_SUITE_P(Cage, BesideAWall,
                         ::testing::Values(WallCase{"NorthWallFarFromItsCentre", "WallN", {20, 0, 29.4f}, {0, 0, -1}},
                                           WallCase{"NorthWallNearItsEnd", "WallN", {-27, 0, 29.4f}, {0, 0, -1}},
                                           WallCase{"SouthWall", "WallS", {5, 0, -29.4f}, {0, 0, 1}},
                                           WallCase{"EastWall", "WallE", {29.4f, 0, -12}, {-1, 0, 0}}),
                         [](const ::testing::TestParamInfo<WallCase>& info) { return std::string(info.param.name); });

TEST(CageSpotCorner, ACornerPushesOffBothWallsOnly) {
    CageSpot f;
    Bot bot = f.MakeBot("B", Vec3(29.4f, 0, 29.4f), false);
    CageParts cage = AddCage(f.world, bot.f);
    f.Frames(2);
    f.Down(bot.f);
    ASSERT_TRUE(f.UntilCaged(cage));
    Vec3 p = bot.f.root().transform().position();
    EXPECT_GE(f.FromWall("WallN", p), 0.99f);
    EXPECT_GE(f.FromWall("WallE", p), 0.99f);
    EXPECT_LT(p.x, 29.4f);
    EXPECT_LT(p.z, 29.4f);
    EXPECT_LT(std::hypot(p.x - 29.4f, p.z - 29.4f), 2.0f);
    EXPECT_LT(bot.Apart(), 0.15f);
}

// A body still moving when its fighter goes down (pushed by a contact, say) is frozen
// where it fell: it slides neither while down nor in its cage.
TEST(CageSpotFrozen, ADownedBodyStaysWhereItFell) {
    CageSpot f;
    FighterParts hero = f.Fighter("H", Vec3(-10, 0, -10), FighterOptions{.team = 0});
    CageParts cage = AddCage(f.world, hero, 4);
    f.Frames(2);
    hero.rb->SetVelocity(Vec3(2, 0, 1.5f));
    f.Frames(1);
    Vec3 fell = hero.root().transform().position();
    f.Down(hero);
    ASSERT_TRUE(f.UntilCaged(cage));
    EXPECT_LT(Distance(hero.root().transform().position(), fell), 1e-3f) << "the open floor needs no push";
    f.Run(3.0);
    ASSERT_TRUE(hero.c->death) << "still caged";
    EXPECT_LT(Distance(hero.root().transform().position(), fell), 1e-3f);
    EXPECT_LT(Magnitude(hero.rb->velocity()), 1e-4f);
}

} // namespace
} // namespace cagebreak
