/*
 * Checks procedurally generated triangle meshes on the CPU, with no renderer or window. One shared
 * helper tests winding, normal length and index range, and is run both on the single primitives
 * and on a model assembled from several posed parts. The remaining tests cover the cache that
 * hands out one mesh per name and the box that encloses a transformed box. Expected extents are
 * worked out by hand from the arguments given to each primitive.
 */
#include "platform/render/mesh.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace cagebreak {
namespace {

// Every triangle's geometric normal agrees with its vertices' normals (outward faces),
// normals are unit length and indices are in range.
void ExpectWellFormed(const MeshData& d, const char* name) {
    // The ASSERT checks guard the indexing below. A failed one returns from this helper only, so
    // the calling test carries on with its next statement.
    ASSERT_FALSE(d.indices.empty()) << name;
    ASSERT_EQ(d.indices.size() % 3, 0u) << name;
    int inward = 0;
    for (size_t i = 0; i < d.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(d.indices[i + static_cast<size_t>(k)], d.vertices.size()) << name;
        }
        const Vertex& a = d.vertices[d.indices[i]];
        const Vertex& b = d.vertices[d.indices[i + 1]];
        const Vertex& c = d.vertices[d.indices[i + 2]];
        Vec3 face = glm::cross(b.position - a.position, c.position - a.position);
        // A triangle with nearly zero area has no usable direction, so it is skipped. Summing the
        // three normals lets smooth shaded corners, which each lean away from the face, still give
        // its outward side.
        if (glm::length(face) > 1e-8f && glm::dot(face, a.normal + b.normal + c.normal) < 0) {
            ++inward;
        }
    }
    EXPECT_EQ(inward, 0) << name << ": triangles wound against their normals";
    for (const Vertex& v : d.vertices) {
        EXPECT_NEAR(glm::length(v.normal), 1.f, 1e-4f) << name;
    }
}

TEST(ProceduralMesh, PrimitivesAreWellFormedWithExpectedBounds) {
    struct Case {
        const char* name;
        MeshData data;
        Vec3 min, max;
    };
    // The extents show how the arguments are read: the capsule's 3 is its full height with the
    // caps, giving 1.5 either way, and the torus reaches 1 + 0.25 = 1.25 sideways but only 0.25 in
    // Y.
    const Case cases[] = {
        {"box", meshes::Box(Vec3(2, 4, 6)), Vec3(-1, -2, -3), Vec3(1, 2, 3)},
        {"sphere", meshes::Sphere(0.5f, 24, 16), Vec3(-0.5f), Vec3(0.5f)},
        {"capsule", meshes::Capsule(0.5f, 3, 24, 8), Vec3(-0.5f, -1.5f, -0.5f), Vec3(0.5f, 1.5f, 0.5f)},
        {"cylinder", meshes::Cylinder(1, 2, 32), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"cone", meshes::Cone(1, 2, 32), Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"plane", meshes::Plane(Vec2(10, 4), 3), Vec3(-5, 0, -2), Vec3(5, 0, 2)},
        {"torus", meshes::Torus(1, 0.25f, 32, 12), Vec3(-1.25f, -0.25f, -1.25f), Vec3(1.25f, 0.25f, 1.25f)},
    };
    for (const Case& c : cases) {
        ExpectWellFormed(c.data, c.name);
        Bounds b = c.data.ComputeBounds();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b.min[i], c.min[i], 1e-3f) << c.name << " axis " << i;
            EXPECT_NEAR(b.max[i], c.max[i], 1e-3f) << c.name << " axis " << i;
        }
    }
}

TEST(ProceduralMesh, PlaneFacesUpAndBoxHasTwelveTriangles) {
    MeshData plane = meshes::Plane(Vec2(1), 1);
    for (const Vertex& v : plane.vertices) {
        EXPECT_EQ(v.normal, Vec3(0, 1, 0));
    }
    EXPECT_EQ(meshes::Box().triangleCount(), 12u);
}

TEST(ModelBuilder, ComposesPartsWithPosesAndColours) {
    ModelBuilder m;
    m.Add(meshes::Box(Vec3(1)), Vec3(0, 0.5f, 0), IdentityQuat(), Vec3(1), Color(1, 0, 0, 1));
    m.Add(meshes::Sphere(0.5f), Vec3(0, 2, 0), IdentityQuat(), Vec3(1), Color(0, 0, 1, 1));
    // A mirrored part must keep facing outward.
    m.Add(meshes::Cone(0.5f, 1), Vec3(3, 0, 0), IdentityQuat(), Vec3(-1, 1, 1), Color(0, 1, 0, 1));
    MeshPtr mesh = m.Build();
    ExpectWellFormed(mesh->data(), "model");
    EXPECT_NEAR(mesh->bounds().min.y, -0.5f, 1e-4f); // the cone's base
    EXPECT_NEAR(mesh->bounds().max.y, 2.5f, 1e-4f);
    EXPECT_NEAR(mesh->bounds().max.x, 3.5f, 1e-4f);
    // Parts are expected in the order they were added, so the vertex just past the box's count is
    // the sphere's first and carries blue.
    size_t boxVerts = meshes::Box().vertices.size();
    EXPECT_EQ(mesh->data().vertices.front().color, Color(1, 0, 0, 1));
    EXPECT_EQ(mesh->data().vertices[boxVerts].color, Color(0, 0, 1, 1));
    EXPECT_EQ(mesh->triangleCount(), meshes::Box().triangleCount() + meshes::Sphere(0.5f).triangleCount() +
                                         meshes::Cone(0.5f, 1).triangleCount());
}

TEST(ModelBuilder, SharedMeshesAreBuiltOnceAndHaveDistinctIds) {
    // The cache outlives a single test, so an entry left under "crate" would keep the builder from
    // running and upset the count.
    meshes::ClearSharedCache();
    int builds = 0;
    auto build = [&] {
        ++builds;
        return meshes::Box();
    };
    MeshPtr a = meshes::Shared("crate", build);
    MeshPtr b = meshes::Shared("crate", build);
    MeshPtr c = meshes::Shared("other", build);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->id(), c->id());
    EXPECT_EQ(builds, 2);
    meshes::ClearSharedCache();
}

TEST(Bounds, TransformedBoxContainsEveryTransformedCorner) {
    Bounds b{Vec3(-1, -2, -3), Vec3(1, 2, 3)};
    // The matrices apply from right to left: scale, then rotate, then move. The uneven scale and
    // tilted axis make the corners leave the axes.
    Mat4 m = glm::translate(Mat4(1), Vec3(5, 0, 0)) * glm::mat4_cast(AngleAxis(37, Normalize(Vec3(1, 2, 3)))) *
             glm::scale(Mat4(1), Vec3(2, 1, 0.5f));
    Bounds t = b.Transformed(m);
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick max or min per axis: i = 5 is binary 101, so max x, min y,
        // max z.
        Vec3 corner((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
        Vec3 p = Vec3(m * Vec4(corner, 1));
        EXPECT_TRUE(Bounds(t.min - Vec3(1e-4f), t.max + Vec3(1e-4f)).Contains(p)) << i;
    }
}

} // namespace
} // namespace cagebreak
