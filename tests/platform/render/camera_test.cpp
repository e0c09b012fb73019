#include "platform/render/camera.h"
#include "platform/render/renderer.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

class CameraTest : public ::testing::Test {
protected:
    CameraTest() {
        RendererOptions o;
        o.null = true;
        InstallRenderer(world, o);
        GameObject& go = world.CreateObject("Camera");
        cam = &go.AddComponent<Camera>();
    }
    World world;
    Camera* cam = nullptr;
};

TEST_F(CameraTest, EngineAxesMapToTheScreen) {
    // At the origin looking along +Z: +X is to the right, +Y up, and things ahead are in view.
    Vec3 centre = cam->WorldToScreenPoint(Vec3(0, 0, 10));
    EXPECT_NEAR(centre.x, 640, 1e-2f);
    EXPECT_NEAR(centre.y, 360, 1e-2f);
    EXPECT_NEAR(centre.z, 10, 1e-4f);
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(1, 0, 10)).x, 640);
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(0, 1, 10)).y, 360);
    EXPECT_LT(cam->WorldToScreenPoint(Vec3(0, 0, -10)).z, 0); // behind
    // Turned to look along +X, the world's +Z is on the left.
    cam->transform().SetRotation(AngleAxis(90, vec::Up));
    EXPECT_LT(cam->WorldToScreenPoint(Vec3(10, 0, 1)).x, 640);
}

TEST_F(CameraTest, ScreenRaysRoundTripWithWorldPoints) {
    cam->transform().SetPosition(Vec3(3, 12, -9));
    cam->transform().LookAt(Vec3(0, 0, 2));
    Ray centre = cam->ScreenPointToRay(Vec2(640, 360));
    EXPECT_NEAR(glm::dot(centre.direction, cam->transform().forward()), 1, 1e-4f);
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(4, 1, 6), Vec3(-5, 0, 3)}) {
        Vec3 s = cam->WorldToScreenPoint(p);
        Ray r = cam->ScreenPointToRay(Vec2(s));
        EXPECT_NEAR(glm::length(r.direction), 1, 1e-5f);
        // The ray passes through the point.
        Vec3 toP = p - r.origin;
        EXPECT_LT(glm::length(glm::cross(r.direction, toP)) / glm::length(toP), 1e-3f) << p.x;
        Vec3 back = cam->ScreenToWorldPoint(Vec2(s), s.z);
        EXPECT_NEAR(glm::length(back - p), 0, 1e-2f);
    }
    Vec3 hit;
    ASSERT_TRUE(RayPlaneY(cam->ScreenPointToRay(Vec2(cam->WorldToScreenPoint(Vec3(2, 0, 5)))), 0, hit));
    EXPECT_NEAR(hit.x, 2, 1e-2f);
    EXPECT_NEAR(hit.z, 5, 1e-2f);
}

TEST_F(CameraTest, OrthographicRaysAreParallel) {
    cam->orthographic = true;
    cam->orthographicSize = 10;
    cam->transform().SetPosition(Vec3(0, 50, 0));
    cam->transform().SetEulerAngles(Vec3(90, 0, 0));
    Ray a = cam->ScreenPointToRay(Vec2(0, 0));
    Ray b = cam->ScreenPointToRay(Vec2(1280, 720));
    EXPECT_NEAR(glm::dot(a.direction, b.direction), 1, 1e-5f);
    EXPECT_NEAR(a.direction.y, -1, 1e-5f);
    // Half the view height is 10 units: the top edge is 10 units forward (+Z) of centre.
    Vec3 top;
    ASSERT_TRUE(RayPlaneY(cam->ScreenPointToRay(Vec2(640, 720)), 0, top));
    EXPECT_NEAR(top.z, 10, 1e-3f);
}

} // namespace
} // namespace cagebreak
