/*
 * Runs whole frames through a renderer created with its null option and reads back its counters
 * instead of pixels. The fixture sets up a world, that renderer and a main camera; a test adds
 * objects, advances one frame and then compares the statistics with counts worked out by hand.
 * Those figures describe the latest frame, so a change to a material, layer or quality level shows
 * only after another call to Frame.
 */
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Gives each test a fresh world with the camera above and behind the origin, looking at it along
// +Z and down. Renderer and camera are plain pointers into that world and must not be used after
// it is gone.
class NullRendererTest : public ::testing::Test {
protected:
    NullRendererTest() {
        RendererOptions o;
        o.null = true;
        renderer = &InstallRenderer(world, o);
        GameObject& c = world.CreateObject("Camera");
        c.SetTag("MainCamera");
        c.transform().SetPosition(Vec3(0, 10, -20));
        c.transform().LookAt(Vec3(0, 0, 0));
        cam = &c.AddComponent<Camera>();
        cam->clearMode = ClearMode::SolidColor; // keep the sky's draw out of the counts
        box = MakeMesh(meshes::Box());
    }
    // Every box made here uses the same mesh object, which is what lets the batching tests expect
    // a single draw for many boxes.
    MeshRenderer& AddBox(Vec3 at, Material m = SolidMaterial(colors::Gray)) {
        GameObject& o = world.CreateObject("Box");
        o.transform().SetPosition(at);
        return o.AddComponent<MeshRenderer>(box, m);
    }
    World world;
    Renderer* renderer = nullptr;
    Camera* cam = nullptr;
    MeshPtr box;
};

TEST_F(NullRendererTest, SharedMeshesDrawInOneInstancedBatch) {
    renderer->SetQualityLevel(0); // no shadow pass
    // Lays out five rows of six: i = 29 gives x = 5 * 2 - 5 = 5 and z = 4 * 2 = 8, so the whole
    // grid stays in view.
    for (int i = 0; i < 30; ++i) {
        AddBox(Vec3(static_cast<float>(i % 6) * 2 - 5, 0, static_cast<float>(i / 6) * 2));
    }
    MeshPtr other = MakeMesh(meshes::Sphere());
    world.CreateObject("Ball").AddComponent<MeshRenderer>(other, SolidMaterial(colors::Red));
    world.Frame(1.0 / 60);
    const RenderStats& s = renderer->stats();
    EXPECT_EQ(s.visible, 31);
    EXPECT_EQ(s.batches, 2);
    EXPECT_EQ(s.drawCalls, 2);
    // The instanced boxes still count one by one: 30 * 12 = 360 triangles, plus those of the
    // sphere.
    EXPECT_EQ(s.triangles, 30 * 12 + static_cast<int64_t>(other->triangleCount()));
}

TEST_F(NullRendererTest, FrustumCullingSkipsWhatTheCameraCannotSee) {
    renderer->SetQualityLevel(0);
    AddBox(Vec3(0, 0, 0));    // in front
    AddBox(Vec3(0, 0, -60));  // behind the camera
    AddBox(Vec3(500, 0, 0));  // far to the side
    AddBox(Vec3(0, 0, 1000)); // beyond the far plane
    MeshRenderer& hidden = AddBox(Vec3(2, 0, 0));
    hidden.gameObject().SetActive(false); // inactive objects are not even considered
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().visible, 1);
    EXPECT_EQ(renderer->stats().culled, 3);
    // Clears bit 8 and leaves the others set, so only objects on layer 8 are left out. The box
    // switched on next stands in plain view, and the count staying at 1 can therefore only come
    // from the mask.
    cam->cullingMask = ~(1u << 8);
    hidden.gameObject().SetActive(true);
    hidden.gameObject().SetLayer(8);
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().visible, 1) << "layer 8 is masked out";
}

TEST_F(NullRendererTest, TransparentRenderersAreSortedFarToNear) {
    Material glass = SolidMaterial(Color(0.5f, 0.8f, 1, 0.5f));
    // Added as near, far, mid so that neither creation order nor its reverse passes for a sorted
    // list. From the camera at (0, 10, -20) the distances are about 14.1, 31.6 and 22.4.
    MeshRenderer& near = AddBox(Vec3(0, 0, -10), glass);
    MeshRenderer& far = AddBox(Vec3(0, 0, 10), glass);
    MeshRenderer& mid = AddBox(Vec3(0, 0, 0), glass);
    AddBox(Vec3(3, 0, 0)); // opaque
    world.Frame(1.0 / 60);
    const auto& order = renderer->lastTransparentOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], &far);
    EXPECT_EQ(order[1], &mid);
    EXPECT_EQ(order[2], &near);
    // Turning one opaque at run time moves it out of the sorted pass.
    mid.material.baseColor.a = 1;
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->lastTransparentOrder().size(), 2u);
}

TEST_F(NullRendererTest, QualityLevelsClampAndChangeTheWork) {
    struct Case {
        int asked;
        int level;
        bool shadows;
    };
    // Requests outside 0 to 5 are pulled to the nearest end: -3 becomes 0 and 99 becomes 5.
    // Shadows start at level 1.
    const Case cases[] = {{-3, 0, false}, {0, 0, false}, {1, 1, true}, {4, 4, true}, {5, 5, true}, {99, 5, true}};
    GameObject& sun = world.CreateObject("Sun");
    sun.transform().SetEulerAngles(Vec3(50, 30, 0));
    sun.AddComponent<Light>();
    for (int i = 0; i < 10; ++i) {
        AddBox(Vec3(static_cast<float>(i), 0, 0));
    }
    for (const Case& c : cases) {
        renderer->SetQualityLevel(c.asked);
        world.Frame(1.0 / 60);
        EXPECT_EQ(renderer->qualityLevel(), c.level) << c.asked;
        EXPECT_EQ(renderer->stats().shadowCasters > 0, c.shadows) << c.asked;
        // The ten boxes share mesh and material and take one draw; the shadow pass draws them once
        // more, which makes two.
        EXPECT_EQ(renderer->stats().drawCalls, c.shadows ? 2 : 1) << c.asked;
    }
    // Each level costs at least as much as the one below it.
    for (int l = 1; l < kQualityLevelCount; ++l) {
        QualitySettings lo = QualityForLevel(l - 1);
        QualitySettings hi = QualityForLevel(l);
        EXPECT_GE(hi.shadowMapSize, lo.shadowMapSize);
        EXPECT_GE(hi.msaaSamples, lo.msaaSamples);
        EXPECT_GE(hi.renderScale, lo.renderScale);
        EXPECT_GE(hi.particleDensity, lo.particleDensity);
        // The checks above would also pass for two equal levels, so at least one setting must
        // strictly rise. The shadow filter radius counts only here and is not required to grow at
        // each step.
        EXPECT_TRUE(hi.shadowMapSize > lo.shadowMapSize || hi.msaaSamples > lo.msaaSamples ||
                    hi.renderScale > lo.renderScale || hi.particleDensity > lo.particleDensity ||
                    hi.shadowFilterRadius > lo.shadowFilterRadius)
            << "level " << l << " changes nothing";
    }
}

TEST_F(NullRendererTest, SpritesAndParticlesAreDrawnInTwoBlendBatches) {
    renderer->SetQualityLevel(0);
    GameObject& ring = world.CreateObject("Ring");
    SpriteRenderer& s = ring.AddComponent<SpriteRenderer>();
    s.shape = SpriteShape::Ring;
    s.facing = Facing::Ground;
    GameObject& fx = world.CreateObject("Flash");
    ParticleSettings p;
    p.burst = 20;
    // Equal ends fix the life at one second, so the particles outlast the single short frame.
    p.lifetime = Vec2(1, 1);
    fx.AddComponent<ParticleSystem>(p);
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().particles, 5) << "quality 0 emits a quarter";
    // Particles count as sprites too: 20 / 4 = 5 of them plus the ring.
    EXPECT_EQ(renderer->stats().sprites, 6);
    EXPECT_EQ(renderer->stats().drawCalls, 2); // alpha ring, additive particles
}

} // namespace
} // namespace cagebreak
