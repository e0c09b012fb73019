// Physics step cost on a 60 x 60 arena with obstacles, for 20, 200 and 2,000 fighters
// (dynamic capsules with a sensor sphere each, moving every step).

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

#include <benchmark/benchmark.h>

namespace cagebreak {
namespace {

// A world filled with obstacles and fighters, ready to be stepped. `world` must stay declared
// before `physics`, whose initializer uses it. `bodies` and `directions` run in parallel: entry i
// of both belongs to the same fighter.
struct Arena {
    World world;
    PhysicsWorld& physics = InstallPhysics(world);
    std::vector<Rigidbody*> bodies;
    std::vector<Vec3> directions;

    explicit Arena(int fighters, bool floorPairsOff = false) {
        log::SetStderr(false);
        // Sensors are there to find fighters, not each other. With a radius of 4 around every
        // fighter, sensor against sensor would add many useless pairs in a crowd.
        physics.SetLayerCollision(kLayerSensor, kLayerSensor, false);
        if (floorPairsOff) {
            // Fighters keep their height frozen and sensors look for fighters only.
            physics.SetLayerCollision(kLayerFloor, kLayerFighter, false);
            physics.SetLayerCollision(kLayerFloor, kLayerSensor, false);
        }
        GameObject& floor = world.CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>(Vec3(60, 1, 60));
        // Pillars every 10 units and four outer walls.
        for (int x = -20; x <= 20; x += 10) {
            for (int z = -20; z <= 20; z += 10) {
                GameObject& p = world.CreateObject("Pillar");
                p.SetLayer(kLayerObstacle);
                p.transform().SetPosition({float(x) + 5, 1, float(z) + 5});
                p.AddComponent<BoxCollider>(Vec3(2, 2, 2));
            }
        }
        // Even sides are walls across x, odd ones across z, and the first two take the negative
        // edge: side 0 stands at x = -30, 1 at z = -30, 2 at x = 30 and 3 at z = 30.
        for (int side = 0; side < 4; ++side) {
            GameObject& w = world.CreateObject("Wall");
            w.SetLayer(kLayerObstacle);
            float s = side < 2 ? -30.0f : 30.0f;
            w.transform().SetPosition(side % 2 == 0 ? Vec3(s, 1, 0) : Vec3(0, 1, s));
            w.AddComponent<BoxCollider>(side % 2 == 0 ? Vec3(1, 2, 60) : Vec3(60, 2, 1));
        }
        Random& rnd = world.random();
        for (int i = 0; i < fighters; ++i) {
            GameObject& f = world.CreateObject("Fighter");
            f.SetLayer(kLayerFighter);
            f.transform().SetPosition({rnd.Range(-28.0f, 28.0f), 0, rnd.Range(-28.0f, 28.0f)});
            auto& rb = f.AddComponent<Rigidbody>();
            rb.SetUseGravity(false);
            // Turning about the vertical axis is the only rotation left free, so fighters stay
            // upright when they bump into things.
            rb.SetConstraints(kFreezePositionY | kFreezeRotationX | kFreezeRotationZ);
            f.AddComponent<CapsuleCollider>(0.5f, 2.0f).SetCenter({0, 1, 0});
            // The sensor is a child so that it follows its fighter, and an object of its own so
            // that it can have another layer than the body.
            GameObject& sensor = world.CreateObject("Targeting", &f);
            sensor.SetLayer(kLayerSensor);
            sensor.AddComponent<SphereCollider>(4.0f).SetTrigger(true);
            bodies.push_back(&rb);
            // An angle from about the full circle, turned into a unit vector on the floor plane.
            // The unit length matters: Step scales it to a move of exactly 0.1.
            float a = rnd.Range(0.0f, 6.283f);
            directions.push_back({std::cos(a), 0, std::sin(a)});
        }
        physics.FixedStep(Time::kFixedDeltaTime); // build everything once
    }

    // Moves every fighter first and then runs one physics step for all of them, so the timed cost
    // covers both the moves and the step.
    void Step() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            Vec3 moved = bodies[i]->Move(directions[i] * 0.1f); // 5 units/s
            // Less than half of the 0.1 asked for counts as blocked. A fighter that gets 0.03
            // turns round, while one that slides 0.07 along a wall keeps its heading. Turning back
            // keeps the fighters in motion instead of leaving them pressed against obstacles.
            if (glm::length(moved) < 0.05f) {
                directions[i] = -directions[i]; // blocked: turn back
            }
        }
        physics.FixedStep(Time::kFixedDeltaTime);
    }
};

void BM_PhysicsStep(benchmark::State& state) {
    Arena arena(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        arena.Step();
    }
    // Read after the loop, so it describes the last step and is not an average.
    state.counters["overlaps"] = static_cast<double>(arena.physics.stats().overlaps);
}
// Second argument 1: the floor pairs of fighters and sensors switched off.
BENCHMARK(BM_PhysicsStep)
    ->ArgsProduct({{20, 200, 2000}, {0, 1}})
    ->ArgNames({"bodies", "floorOff"})
    ->Unit(benchmark::kMicrosecond);

// Projectiles: continuous bodies swept every step.
void BM_ProjectileSweeps(benchmark::State& state) {
    // The 20 fighters are only targets here: the loop calls FixedStep directly and not
    // Arena::Step, so nothing walks them about.
    Arena arena(20);
    std::vector<GameObject*> shots;
    Random& rnd = arena.world.random();
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& s = arena.world.CreateObject("Shot");
        s.SetLayer(kLayerProjectile);
        // Height 1 is the middle of the pillars and walls, which reach from 0 to 2.
        s.transform().SetPosition({rnd.Range(-28.0f, 28.0f), 1, rnd.Range(-28.0f, 28.0f)});
        auto& rb = s.AddComponent<Rigidbody>();
        rb.SetUseGravity(false);
        rb.SetContinuous(true);
        s.AddComponent<SphereCollider>(0.1f);
        shots.push_back(&s);
    }
    float sign = 1;
    for (auto _ : state) {
        // Flipping the sign makes the shots go 0.6 to the left, then 0.6 back, so they stay in the
        // arena however many iterations run. Each move is three times a shot's diameter of 0.2,
        // long enough to jump over thin things if only the end position were tested.
        sign = -sign;
        for (GameObject* s : shots) {
            s->transform().Translate({0.6f * sign, 0, 0}); // 30 units/s
        }
        arena.physics.FixedStep(Time::kFixedDeltaTime);
    }
}
BENCHMARK(BM_ProjectileSweeps)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace cagebreak

BENCHMARK_MAIN();
