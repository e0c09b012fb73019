// Bots' movement: the body follows its agent's object; a robot's shot starts its guns.

#include "../combat/combat_fixture.h"
#include "platform/anim/animator.h"
#include "scenes/combat_templates.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;

// Runs once for a flame-thrower bot and once for a robot, since the same Shoot and Move_2 calls
// must start different animators.
TEST(Move_2, TheBodyStandsOnItsAgentAndARobotsShotStartsEveryGunButNotTheBody) {
    for (bool robot : {false, true}) {
        CombatFixture f;
        BindCombatMessages(f.world.messages());
        auto r = f.Fighter("R", Vec3(0), FighterOptions{.team = 1, .robot = robot, .flame = !robot});
        auto build = [&](const AnimatorControllerDef& d) {
            return BuildAnimatorController(d, f.world.messages()).value();
        };
        WeaponDef w;
        w.flame = true;
        auto& body = r.root().AddComponent<Animator>(build(HeroAnimatorDef("Body", w)));
        r.mv->animator = Handle<Animator>(&body);
        std::vector<Animator*> guns;
        // Guns are added only if the mover is a BotMovement; otherwise the list stays empty and
        // the gun check further down has nothing to visit.
        if (auto* bm = dynamic_cast<BotMovement*>(r.mv)) {
            for (int i = 0; i < 2; ++i) {
                GameObject& g = f.world.CreateObject("Gun", &r.root());
                guns.push_back(&g.AddComponent<Animator>(build(RobotGunAnimatorDef("Gun", 0.5f))));
                bm->gunAnimator.emplace_back(guns.back());
            }
        }
        GameObject& brain = f.world.CreateObject("Brain");
        // The brain is switched off before it gets its controller, so the test's own calls to
        // Move_2 are what move the body.
        brain.SetActive(false);
        auto& ai = brain.AddComponent<AIController>();
        brain.transform().SetPosition(Vec3(2, 0, 3));
        f.Frames(1);
        r.mv->Move_2(ai);
        EXPECT_EQ(r.root().transform().position(), Vec3(2, 0, 3));
        EXPECT_TRUE(r.mv->rigidIsFree); // the agent stands: frozen mode
        // From (2, 0, 3) this aim lies straight ahead along z, so a single further Move_2 is
        // enough to release the shot.
        r.mv->Aim(Vec3(2, 0, 10));
        r.mv->Shoot();
        r.mv->Move_2(ai);
        EXPECT_TRUE(r.mv->trigerShoot);
        EXPECT_TRUE(r.mv->shoting); // the brain clears it when the bot has no target
        // No frame runs after Move_2, so the trigger is still set and can be read before the
        // animator consumes it.
        EXPECT_EQ(body.GetTrigger("Shoot"), !robot);
        for (Animator* g : guns) {
            EXPECT_TRUE(g->GetTrigger("Shoot"));
        }
        if (!robot) {
            EXPECT_TRUE(r.cc->flame->activeSelf()); // a flame-thrower bot lights its flame
        }
    }
}

} // namespace
} // namespace cagebreak
