// A seeded world replays exactly: same seed, same state, guarded by a golden hash.

#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Objects that move, spawn and die by the world's generator, routines and delayed calls.
struct Walker : Component {
    Vec3 target{0};
    void Start() override { Pick(); }
    void Update() override {
        Vec3 p = MoveTowards(transform().position(), target, 4.0f * world().time().dt());
        transform().SetPosition(p);
        if (Distance(p, target) < 0.01f) {
            Pick();
        }
    }
    // Takes three draws from the world's shared generator. Adding or dropping a draw shifts the
    // later ones for walkers and spawner alike, and so changes the golden hash.
    void Pick() {
        target = Vec3(world().random().Range(-10.f, 10.f), 0, world().random().Range(-10.f, 10.f));
        if (world().random().Chance(0.2)) {
            // The walker stays alive for another half second, so it can keep moving and even pick
            // again before it goes.
            world().Destroy(gameObject(), 0.5);
        }
    }
};

struct Spawner : Component {
    void Start() override { StartRoutine(Loop()); }
    Routine Loop() {
        for (;;) {
            int n = *world().random().RangeInclusive(1, 3);
            for (int i = 0; i < n; ++i) {
                world().CreateObject("walker").AddComponent<Walker>();
            }
            co_await WaitSeconds{0.3};
        }
    }
};

uint64_t RunAndHash(uint64_t seed) {
    WorldOptions o;
    o.seed = seed;
    World world(std::move(o));
    world.CreateObject("spawner").AddComponent<Spawner>();
    // 600 frames of 1/60 s make ten seconds of play, enough for about 33 waves at one every 0.3 s.
    for (int i = 0; i < 600; ++i) {
        world.Frame(1.0 / 60);
    }
    uint64_t h = 1469598103934665603ULL;
    for (Walker* w : world.FindObjectsOfType<Walker>()) {
        Vec3 p = w->transform().position();
        // Hashes the raw bytes of the position, so a difference in the last bit of a float shows.
        // Each byte feeds the next step, so the order in which the walkers are found counts as
        // well.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
        for (size_t i = 0; i < sizeof p; ++i) {
            h = (h ^ bytes[i]) * 1099511628211ULL;
        }
    }
    return h ^ world.ObjectCount();
}

TEST(Determinism, SameSeedSameFinalStateAndGoldenHash) {
    uint64_t a = RunAndHash(1);
    EXPECT_EQ(a, RunAndHash(1));
    // A different seed must give a different hash, or a hash that ignored the state would pass.
    EXPECT_NE(a, RunAndHash(2));
    EXPECT_EQ(a, 3521116693752144334ULL) << "golden hash changed: update it only for an intended change of simulation";
}

} // namespace
} // namespace cagebreak
