/*
 * Checks how many particles a burst emits, how they move and when they and their object disappear.
 * Two tests step a particle system directly with a chosen time step and density; the last one
 * advances whole world frames, because the timed destruction of the object belongs to the world's
 * clock.
 */
#include "platform/render/effects.h"
#include "platform/render/renderer.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

struct Scene {
    explicit Scene(int quality) {
        RendererOptions o;
        o.null = true;
        o.qualityLevel = quality;
        InstallRenderer(world, o);
    }
    ParticleSystem& Add(const ParticleSettings& s) { return world.CreateObject("Fx").AddComponent<ParticleSystem>(s); }
    World world;
};

// Lifetime and speed have equal lower and upper ends, so the outcome can be computed despite the
// random generator.
ParticleSettings Burst(int count) {
    ParticleSettings s;
    s.burst = count;
    s.duration = 0.1f;
    s.lifetime = Vec2(0.5f, 0.5f);
    s.speed = Vec2(2, 2);
    s.gravity = Vec3(0, -10, 0);
    return s;
}

TEST(Particles, DensityScalesEmissionButNeverDropsAnEffect) {
    struct Case {
        int quality;
        int burst;
        int alive;
    };
    // The fraction is raised to at least one particle: at level 0, 1 * 0.25 still gives 1, and so
    // does 2 * 0.25.
    const Case cases[] = {{5, 100, 100}, {2, 100, 75}, {1, 100, 50}, {0, 100, 25}, {0, 1, 1}, {0, 2, 1}};
    for (const Case& c : cases) {
        Scene scene(c.quality);
        ParticleSystem& p = scene.Add(Burst(c.burst));
        p.Simulate(0.01f, QualityForLevel(c.quality).particleDensity);
        EXPECT_EQ(static_cast<int>(p.particleCount()), c.alive) << "quality " << c.quality << " burst " << c.burst;
    }
}

TEST(Particles, MoveWithGravityAndDieAtTheEndOfTheirLife) {
    Scene scene(5);
    ParticleSettings s = Burst(10);
    s.spreadAngle = 0; // straight along +Z
    ParticleSystem& p = scene.Add(s);
    p.Simulate(0.001f, 1);
    ASSERT_EQ(p.particleCount(), 10u);
    // After 0.4 s more, z is near 2 * 0.4 = 0.8 and y near -10 * 0.16 / 2 = -0.8. The next 0.2 s
    // passes the 0.5 s life.
    for (int i = 0; i < 20; ++i) {
        p.Simulate(0.02f, 1);
    }
    for (const Particle& q : p.particles()) {
        EXPECT_GT(q.position.z, 0.7f);
        EXPECT_LT(q.position.y, -0.5f);
    }
    p.Simulate(0.2f, 1);
    EXPECT_EQ(p.particleCount(), 0u);
}

TEST(Particles, UseTheirOwnGeneratorAndATimedDestroy) {
    Scene scene(0);
    World& w = scene.world;
    uint64_t before = w.random().State();
    GameObject& o = w.CreateObject("Confetti");
    ParticleSettings s = Burst(50);
    s.destroyWhenDone = true; // after duration + longest life = 0.6 s of game time
    o.AddComponent<ParticleSystem>(s);
    Handle<GameObject> h(&o);
    for (int i = 0; i < 5; ++i) {
        w.Frame(0.02);
    }
    EXPECT_GT(scene.world.GetSystem<Renderer>()->stats().particles, 0);
    // Brings the total to 25 frames, 0.5 s, when the object must still exist. Ten more reach 0.7
    // s, past the 0.6 s limit.
    for (int i = 0; i < 20; ++i) {
        w.Frame(0.02);
    }
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(w.random().State(), before) << "particles must not draw from the world's generator";
    for (int i = 0; i < 10; ++i) {
        w.Frame(0.02);
    }
    EXPECT_FALSE(h.valid());
}

} // namespace
} // namespace cagebreak
