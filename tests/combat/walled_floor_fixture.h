#pragma once
// The combat fixture on a 60 x 60 walled floor with a navigation mesh, and bots: a
// fighter driven by a brain (AIController with a navigation agent) standing on it.
// The north wall is 62 units long, as in the arena: its inner face is at z = 30.

#include "combat_fixture.h"
#include "motion/ai_controller.h"
#include "platform/nav/nav.h"

#include <cmath>

namespace cagebreak::test {

struct Bot {
    FighterParts f;
    AIController* ai = nullptr;
    NavAgent* agent = nullptr;
    // Horizontal distance between the body and its brain's agent.
    float Apart() const {
        Vec3 a = f.root().transform().position();
        Vec3 b = ai->transform().position();
        return std::hypot(a.x - b.x, a.z - b.z);
    }
};

struct WalledFloorFixture : CombatFixture {
    NavSystem& nav;

    WalledFloorFixture() : nav(InstallNavigation(world)) {
        Static("Floor", Vec3(0, -0.5f, 0), Vec3(60, 1, 60), NavSource::Kind::Walkable);
        Static("WallN", Vec3(0, 1.2f, 30.5f), Vec3(62, 2.4f, 1), NavSource::Kind::Obstacle);
        Static("WallS", Vec3(0, 1.2f, -30.5f), Vec3(62, 2.4f, 1), NavSource::Kind::Obstacle);
        Static("WallE", Vec3(30.5f, 1.2f, 0), Vec3(1, 2.4f, 60), NavSource::Kind::Obstacle);
        Static("WallW", Vec3(-30.5f, 1.2f, 0), Vec3(1, 2.4f, 60), NavSource::Kind::Obstacle);
        nav.Rebuild();
    }

    GameObject& Static(const char* name, Vec3 pos, Vec3 size, NavSource::Kind kind) {
        GameObject& o = world.CreateObject(name);
        o.transform().SetPosition(pos);
        o.SetLayer(kind == NavSource::Kind::Walkable ? kLayerFloor : kLayerObstacle);
        o.AddComponent<BoxCollider>(size);
        o.AddComponent<NavSource>(kind);
        return o;
    }

    // A hero bot at `at`; `thinking` off leaves it to the test's orders.
    Bot MakeBot(const std::string& name, Vec3 at, bool thinking, int team = 0) {
        Bot b;
        b.f = Fighter(name, at, FighterOptions{.team = team});
        GameObject& brain = world.CreateObject(name + "Brain");
        brain.SetActive(false);
        brain.transform().SetPosition(at);
        b.ai = &brain.AddComponent<AIController>();
        b.agent = &brain.AddComponent<NavAgent>();
        b.agent->SetStoppingDistance(0.8f);
        b.agent->SetAcceleration(20);
        b.ai->agent = Handle<NavAgent>(b.agent);
        b.ai->character = Handle<Character>(b.f.c);
        b.ai->thinking = thinking;
        b.ai->keepIdentity = true;
        brain.SetActive(true);
        return b;
    }
};

} // namespace cagebreak::test
