// The match measures, read from outside the fighters: how far a caged body moves, how
// far a revived bot's body stands from its agent, and health items lost with robots.
// Each is shown by making the fault happen by hand.

#include "combat/items.h"
#include "combat/walled_floor_fixture.h"
#include "match/match_invariants.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::AddCage;
using test::Bot;
using test::CageParts;
using test::FighterOptions;
using test::FighterParts;
using test::WalledFloorFixture;

struct Measured : WalledFloorFixture {
    FighterParts enemy = Fighter("E", Vec3(20, 0, 20), FighterOptions{.team = 1});
    MatchMeasures& measures = world.CreateObject("Measures").AddComponent<MatchMeasures>();

    // A bot downed on the open floor, standing in its closed cage.
    CageParts Caged(Bot& bot) {
        CageParts cage = AddCage(world, bot.f, 6);
        Frames(2);
        bot.f.hc->TakeDamage(Shot(enemy, 5000));
        for (int i = 0; i < 250 && !cage.cage->gameObject().activeSelf(); ++i) {
            Frames(1);
        }
        EXPECT_TRUE(cage.cage->gameObject().activeSelf());
        Frames(1);
        return cage;
    }
    GameObject& Item() {
        GameObject& o = world.CreateObject("Item");
        o.SetTag("HealthItem");
        o.AddComponent<ItemPickUp>();
        return o;
    }
};

TEST(MatchMeasures, ACagedBodyMovedByHandIsDrift) {
    Measured m;
    Bot bot = m.MakeBot("B", Vec3(-5, 0, -5), false);
    CageParts cage = m.Caged(bot);
    m.Frames(10);
    EXPECT_EQ(m.measures.largestCageDrift(), 0.0f);
    Vec3 p = bot.f.root().transform().position();
    bot.f.root().transform().SetPosition(p + Vec3(3, 0, 4));
    m.Frames(2);
    EXPECT_NEAR(m.measures.largestCageDrift(), 5.0f, 1e-3f);
    EXPECT_EQ(m.measures.cagesWatched(), 1);
    cage.cage->CageOff();
    m.Frames(2);
    bot.f.root().transform().SetPosition(p + Vec3(10, 0, 0)); // free again: no drift
    m.Frames(2);
    EXPECT_NEAR(m.measures.largestCageDrift(), 5.0f, 1e-3f);
}

TEST(MatchMeasures, AnAgentAwayFromTheRevivedBodyIsAJump) {
    for (float away : {0.0f, 2.5f}) {
        Measured m;
        Bot bot = m.MakeBot("B", Vec3(-5, 0, -5), false);
        CageParts cage = m.Caged(bot);
        Vec3 body = bot.f.root().transform().position();
        bot.agent->Warp(body + Vec3(0, 0, away));
        m.Frames(1);
        cage.cage->CageOff();
        m.Frames(2);
        EXPECT_EQ(m.measures.revivalsWatched(), 1);
        EXPECT_NEAR(m.measures.largestRevivalJump(), away, 0.05f) << away;
    }
}

TEST(MatchMeasures, ItemsGoneWithARobotAreLostAndDroppedOnesAreNot) {
    struct Case {
        bool dropped; // the robot goes down (dropping them) rather than vanishing
        int lost;
    };
    for (Case c : {Case{true, 0}, Case{false, 2}}) {
        Measured m;
        FighterParts robot = m.Fighter("R", Vec3(5, 0, 5), FighterOptions{.robot = true});
        for (int i = 0; i < 2; ++i) {
            GameObject& item = m.Item();
            robot.hc->PickUpHealth(item);
            item.SetActive(false);
        }
        m.Frames(2);
        if (c.dropped) {
            robot.hc->TakeDamage(m.Shot(m.enemy, 5000));
        } else {
            m.world.Destroy(robot.root());
        }
        m.Run(0.5);
        EXPECT_EQ(m.measures.robotsWatched(), 1);
        EXPECT_EQ(m.measures.itemsLostWithRobots(), c.lost) << (c.dropped ? "dropped" : "vanished");
    }
}

} // namespace
} // namespace cagebreak
