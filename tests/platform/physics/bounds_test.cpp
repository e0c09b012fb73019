// A collider's world bounds follow its shape, centre offset, rotation and scale; the
// nearest point of the bounds is what a push away from an obstacle starts from.

#include "physics_fixture.h"

#include <functional>
#include <memory>
#include <ostream>

namespace cagebreak::testing {
namespace {

struct BoundsCase {
    const char* name;
    // Adds the collider under test to an object that already has its position, rotation and scale.
    std::function<Collider&(GameObject&)> add;
    Vec3 position;
    Vec3 eulerDegrees;
    Vec3 scale;
    Vec3 min;
    Vec3 max;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const BoundsCase& c) {
    return os << c.name;
}

class ColliderBounds : public PhysicsTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(ColliderBounds, EncloseTheShapeAsItStands) {
    const BoundsCase& c = GetParam();
    GameObject& o = Object("Shape", c.position);
    o.transform().SetRotation(EulerToQuat(c.eulerDegrees));
    o.transform().SetLocalScale(c.scale);
    // No step runs between placing the object and reading the bounds, so they have to come from
    // the transform as it is now.
    Aabb b = c.add(o).bounds();
    EXPECT_LT(Distance(b.min, c.min), 1e-4f) << b.min.x << ", " << b.min.y << ", " << b.min.z;
    EXPECT_LT(Distance(b.max, c.max), 1e-4f) << b.max.x << ", " << b.max.y << ", " << b.max.z;
}

Collider& Wall(GameObject& o) {
    return o.AddComponent<BoxCollider>(Vec3(62, 2.4f, 1));
}
Collider& OffsetBox(GameObject& o) {
    auto& box = o.AddComponent<BoxCollider>(Vec3(2, 2, 2));
    box.SetCenter(Vec3(0, 1, 0));
    return box;
}
// The height of 3 includes the round ends; with the centre at 1.5 the capsule stands from y = 0 to
// 3.
Collider& Capsule(GameObject& o) {
    auto& cap = o.AddComponent<CapsuleCollider>(0.5f, 3.0f);
    cap.SetCenter(Vec3(0, 1.5f, 0));
    return cap;
}
Collider& Ball(GameObject& o) {
    return o.AddComponent<SphereCollider>(0.5f);
}
// A single triangle, whose bounds are those of its three vertices after scaling and moving.
Collider& Ramp(GameObject& o) {
    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices = {{0, 0, 0}, {4, 0, 0}, {4, 1, 3}};
    mesh->indices = {0, 1, 2};
    return o.AddComponent<MeshCollider>(mesh);
}

// An eighth turn stretches a half width of 1 to the square root of 2, while the offset lies on the
// turning axis and stays put. Turning the capsule 90 degrees about z carries its centre from +y to
// -x, hence x from -3 to 0. The ball takes the largest scale, 3, for a radius of 1.5 on each axis.
INSTANTIATE_TEST_SUITE_P(
    Physics, ColliderBounds,
    ::testing::Values(
        BoundsCase{"LongWall", Wall, {0, 1.2f, 30.5f}, {0, 0, 0}, {1, 1, 1}, {-31, 0, 30}, {31, 2.4f, 31}},
        BoundsCase{"WallTurnedAQuarter", Wall, {30.5f, 1.2f, 0}, {0, 90, 0}, {1, 1, 1}, {30, 0, -31}, {31, 2.4f, 31}},
        BoundsCase{"BoxTurnedAnEighthWithOffset",
                   OffsetBox,
                   {0, 0, 0},
                   {0, 45, 0},
                   {1, 1, 1},
                   {-1.41421f, 0, -1.41421f},
                   {1.41421f, 2, 1.41421f}},
        BoundsCase{"ScaledBox", OffsetBox, {1, 0, 0}, {0, 0, 0}, {2, 1, 0.5f}, {-1, 0, -0.5f}, {3, 2, 0.5f}},
        BoundsCase{"UprightCapsule", Capsule, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {-0.5f, 0, -0.5f}, {0.5f, 3, 0.5f}},
        BoundsCase{
            "CapsuleLyingAlongX", Capsule, {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {-3, -0.5f, -0.5f}, {0, 0.5f, 0.5f}},
        BoundsCase{"SphereTakesTheLargestScale",
                   Ball,
                   {0, 2, 0},
                   {0, 0, 0},
                   {1, 3, 2},
                   {-1.5f, 0.5f, -1.5f},
                   {1.5f, 3.5f, 1.5f}},
        BoundsCase{"MeshVertices", Ramp, {1, 0, 0}, {0, 0, 0}, {1, 2, 1}, {1, 0, 0}, {5, 2, 3}}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

TEST(Aabb, TheNearestPointIsOnTheSurfaceOrThePointItself) {
    Aabb wall{{-31, 0, 30}, {31, 2.4f, 31}};
    // Each coordinate is limited to the box by itself: 20 and 1 are already within range, and only
    // z moves, from 29.4 to 30.
    EXPECT_EQ(wall.ClosestPoint(Vec3(20, 1, 29.4f)), Vec3(20, 1, 30)) << "straight across, not to the centre";
    EXPECT_EQ(wall.ClosestPoint(Vec3(35, 1, 33)), Vec3(31, 1, 31)) << "beyond a corner: the corner";
    // A point inside comes back unchanged and is not moved out to a face.
    EXPECT_EQ(wall.ClosestPoint(Vec3(3, 1, 30.5f)), Vec3(3, 1, 30.5f));
    EXPECT_TRUE(wall.Contains(Vec3(3, 1, 30.5f)));
    EXPECT_FALSE(wall.Contains(Vec3(20, 1, 29.4f)));
    EXPECT_EQ(wall.center(), Vec3(0, 1.2f, 30.5f));
}

} // namespace
} // namespace cagebreak::testing
