// The bot brain: its per-frame rule and odds, patrolling, calls for help, and naming.

#include "../match/arena_fixture.h"
#include "combat/items.h"
#include "motion/ai_controller.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <map>

namespace cagebreak {
namespace {

// Feeds the same view to the rule frame after frame, so the counts differ only through the random
// draws. The fixed seed makes them repeatable, and an act that never came up reads as 0 through
// operator[].
std::map<BotAct, int> Tally(const BotView& v, int frames, uint64_t seed = 1) {
    Random r(seed);
    std::map<BotAct, int> n;
    for (int i = 0; i < frames; ++i) {
        n[DecideBotAct(v, r)]++;
    }
    return n;
}

// The share grows by a sixth per stat step, and stat 5 reaches 6/6 and fires on every frame. Over
// 6000 frames the random spread of a share is below 0.007, so the 0.03 tolerance is wide enough
// for chance but far narrower than the step of 0.167 between stats.
TEST(BotRule, EagernessSetsTheShareOfFramesThatFire) {
    struct Case {
        int botStat;
        double share; // (botStat + 1) / 6
    };
    const Case cases[] = {{1, 2.0 / 6}, {2, 3.0 / 6}, {3, 4.0 / 6}, {4, 5.0 / 6}, {5, 1.0}};
    for (const Case& c : cases) {
        // The target's 100 is far below 500 + 100, so the strength comparison always favours
        // firing and only the stat decides.
        BotView v{true, 100, 500, c.botStat, 100, false, false};
        auto n = Tally(v, 6000);
        EXPECT_NEAR(n[BotAct::Attack] / 6000.0, c.share, 0.03) << c.botStat;
        // A frame that holds fire also skips the arrival check.
        EXPECT_EQ(n[BotAct::Attack] + n[BotAct::Skip], 6000) << c.botStat;
    }
}

// Stat 5 would fire on every frame against a weaker target, so zero attacks here shows that the
// strength comparison comes before eagerness. About 200 rolls are expected in 20000 frames, and
// the remaining frames must all be None.
TEST(BotRule, OutmatchedBotsNeverFireAndRollAboutOnceAHundredFrames) {
    BotView v{true, 900, 500, 5, 100, false, false}; // 900 > 500 + 100
    auto n = Tally(v, 20000);
    EXPECT_EQ(n[BotAct::Attack], 0);
    EXPECT_NEAR(n[BotAct::Roll] / 20000.0, 0.01, 0.003);
    EXPECT_EQ(n[BotAct::Roll] + n[BotAct::None], 20000);
}

// The comparison is target against own health plus margin. With 500 and -5 the limit is 495: 490
// is under it and attacks, 497 is over it and does not. Stat 5 removes the chance of holding fire,
// so an expected attack must come on all 500 frames.
TEST(BotRule, MarginsTiesAndTheFlameCleanUp) {
    struct Case {
        const char* what;
        BotView v;
        BotAct always;
    };
    const Case cases[] = {
        // A negative margin attacks only targets weaker by more than it.
        {"weaker by 10, margin -5", {true, 490, 500, 5, -5, false, false}, BotAct::Attack},
        {"weaker by 3, margin -5", {true, 497, 500, 5, -5, false, false}, BotAct::None},
        // Exactly h + m falls through: nothing while the target exists.
        {"tie", {true, 600, 500, 5, 100, true, true}, BotAct::None},
        {"flame, no target", {false, 0, 500, 4, 100, true, true}, BotAct::ClearFlame},
        {"gun, no target", {false, 0, 500, 4, 100, true, false}, BotAct::None},
    };
    for (const Case& c : cases) {
        auto n = Tally(c.v, 500);
        // A None row checks only that nothing is fired or cleared, because 497 lies above the
        // limit of 495 and counts as outmatched, where an occasional roll is allowed.
        if (c.always == BotAct::None) {
            EXPECT_EQ(n[BotAct::Attack], 0) << c.what;
            EXPECT_EQ(n[BotAct::ClearFlame], 0) << c.what;
        } else {
            EXPECT_EQ(n[c.always], 500) << c.what;
        }
    }
}

// Starts a real match and borrows one of its bots, so the tests run against a brain the director
// has wired to its fighter. At least one searched slot must be filled, since the constructor uses
// the brain without a check.
struct Brain {
    test::ArenaFixture f;
    AIController* ai = nullptr;
    Character* fighter = nullptr;

    Brain() {
        f.arena->StartGame();
        f.Run(0.05);
        // Takes the first filled slot, team by team, starting at index 1. Both conditions test for
        // null so that the search stops in the outer loop too.
        for (int t = 0; t < 3 && ai == nullptr; ++t) {
            for (int m = 1; m < 4 && ai == nullptr; ++m) {
                ai = f.arena->AITeams[t][m].get();
            }
        }
        fighter = ai->character.get();
    }
};

TEST(BotBrain, ARescueErrandStopsPatrolsUntilTheCallEnds) {
    Brain b;
    b.ai->Recuse(Vec3(7, 0, 7));
    EXPECT_TRUE(b.ai->recusing);
    EXPECT_EQ(b.ai->target, Vec3(7, 0, 7));
    b.ai->Walk();
    EXPECT_EQ(b.ai->target, Vec3(7, 0, 7)); // no new patrol point while answering
    // The call is ended through the director and by team, so it has to be the bot's own team for
    // the errand flag to clear.
    b.f.arena->EndCall(b.fighter->info->team);
    EXPECT_FALSE(b.ai->recusing);
    b.ai->Walk();
    EXPECT_NE(b.ai->target, Vec3(7, 0, 7));
}

// It takes both conditions to refuse a call: being down and having an enemy. The second half
// removes only the enemy and repeats the same call, so the changed answer can come from nothing
// else.
TEST(BotBrain, ADownedBotWithATargetIgnoresCalls) {
    Brain b;
    Character* other = nullptr;
    // Any fighter but the bot's own will do as the enemy; its team is not looked at.
    for (Character* c : b.f.world.FindObjectsOfType<Character>()) {
        if (c != b.fighter) {
            other = c;
            break;
        }
    }
    ASSERT_NE(other, nullptr);
    b.fighter->death = true;
    b.fighter->characterController->enemy = Handle<Character>(other);
    b.ai->Recuse(Vec3(3, 0, 3));
    EXPECT_FALSE(b.ai->recusing);
    b.fighter->characterController->enemy.reset();
    b.ai->Recuse(Vec3(3, 0, 3)); // down without a target: answers
    EXPECT_TRUE(b.ai->recusing);
}

// Patrol points are drawn at random, hence the fifty tries.
TEST(BotBrain, PatrolPointsLieAroundThePath) {
    Brain b;
    GameObject* path = b.f.world.FindWithTag("PatrolPath");
    ASSERT_NE(path, nullptr);
    for (int i = 0; i < 50; ++i) {
        b.ai->Walk();
        float nearest = 1e9f;
        for (GameObject* p : path->children()) {
            Vec3 d = b.ai->target - p->transform().position();
            // Takes the larger of the two axis distances, so the allowed area is a square reaching
            // 5 units each way from a path point. An offset of (5, 5) passes although it is about
            // 7.07 away. Height is ignored.
            nearest = std::min(nearest, std::max(std::abs(d.x), std::abs(d.z)));
        }
        EXPECT_LE(nearest, 5.0f);
    }
}

// SetBotStat must leave a robot unchanged, so the 4 and 100 expected here are what it had before
// the call.
TEST(BotBrain, RobotsKeepTheirDefaultTemperament) {
    test::ArenaFixture f;
    f.arena->StartGame();
    f.Run(3.2);
    for (AIController* ai : f.world.FindObjectsOfType<AIController>()) {
        if (ai->isRobot) {
            ai->SetBotStat(1, -5);
            EXPECT_EQ(ai->botStat, 4);
            EXPECT_EQ(ai->maulieu, 100);
        }
    }
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

// Health below 50 is the condition, and one Walk uses one item: at 40 the list goes from two to
// one, not to none.
TEST(BotBrain, AWeakBotUsesAHeldItemEachTimeItPicksAPatrolPoint) {
    Brain b;
    HealthController* h = b.fighter->healthController.get();
    ASSERT_NE(h, nullptr);
    GameObject& item1 = b.f.world.CreateObject("Item");
    GameObject& item2 = b.f.world.CreateObject("Item");
    // The list is filled directly, without a pick-up, so the count starts at exactly two.
    h->healthItems = {Handle<GameObject>(&item1), Handle<GameObject>(&item2)};
    h->currentHealth = 60; // not below 50: keeps its items
    b.ai->Walk();
    EXPECT_EQ(h->healthItems.size(), 2u);
    h->currentHealth = 40;
    b.ai->Walk();
    EXPECT_EQ(h->healthItems.size(), 1u);
    EXPECT_GT(h->currentHealth, 40.0f);
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

// The bot turns to an item when nobody is picking it up and fewer than two are held. The crate
// carries neither the tag nor the pick-up component, so it must leave the target alone.
TEST(BotBrain, HeadsForAnItemOnlyWhenItIsFreeAndTheBotHasRoom) {
    Brain b;
    GameObject& volume = b.ai->gameObject();
    auto& self = volume.AddComponent<SphereCollider>(4.0f);
    GameObject& item = b.f.world.CreateObject("HealthItem");
    item.SetTag("HealthItem");
    item.transform().SetPosition(Vec3(11, 0, -4));
    auto& pickup = item.AddComponent<ItemPickUp>();
    auto& body = item.AddComponent<SphereCollider>(0.5f);
    GameObject& other = b.f.world.CreateObject("Crate");
    auto& crate = other.AddComponent<BoxCollider>();
    HealthController* h = b.fighter->healthController.get();
    GameObject& held1 = b.f.world.CreateObject("Held");
    GameObject& held2 = b.f.world.CreateObject("Held");
    struct Case {
        const char* what;
        Collider* other;
        bool pickuping;
        size_t held;
        bool heads;
    };
    const Case cases[] = {
        {"free item, none held", &body, false, 0, true}, {"free item, one held", &body, false, 1, true},
        {"free item, two held", &body, false, 2, false}, {"item being picked up", &body, true, 0, false},
        {"not an item", &crate, false, 0, false},
    };
    for (const Case& c : cases) {
        // The target is put back to the origin, away from the item at (11, 0, -4), so a case that
        // heads there cannot make the next one look the same.
        b.ai->target = Vec3(0);
        pickup.pickuping = c.pickuping;
        h->healthItems.clear();
        if (c.held >= 1) {
            h->healthItems.emplace_back(&held1);
        }
        if (c.held >= 2) {
            h->healthItems.emplace_back(&held2);
        }
        // The trigger event is handed over directly, so no physics frame is needed and the
        // colliders' positions do not matter.
        b.ai->OnTriggerEnter(TriggerEvent{&self, c.other});
        EXPECT_EQ(b.ai->target == item.transform().position(), c.heads) << c.what;
    }
}

} // namespace
} // namespace cagebreak
