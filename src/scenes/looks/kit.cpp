/*
 * Builds the meshes, materials and scene objects from which figures are put together. Each Kit
 * call generates a primitive, places and colours it, and appends it to one growing mesh, so a
 * piece made of many shapes is still a single mesh. SharedKit runs such a recipe under a cache
 * key, and Part hangs the result on a new child object with one material. Colours given to the Kit
 * are baked into the mesh, while those given to Paint or Glow belong to the material and can
 * differ between users of the same mesh.
 */
#include "scenes/looks/kit.h"

#include "platform/core/world.h"

#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cagebreak::looks {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Grid coordinates along one axis of a face: flat middle, `edge` steps around each rounded edge.
std::vector<float> AxisSteps(float half, float radius, int edge) {
    // With half 0.5, radius 0.1 and two edge steps this gives -0.5, -0.471, -0.4, 0.4, 0.471, 0.5.
    // The cosine spaces the steps unevenly, closer together near the outer edge.
    std::vector<float> s;
    float inner = half - radius;
    for (int i = 0; i <= edge; ++i) {
        s.push_back(-half + radius * (1 - std::cos(0.5f * kPi * static_cast<float>(i) / static_cast<float>(edge))));
    }
    // The cosine of a quarter turn is not exactly zero in floating point, so the last step is set
    // to the start of the flat part by hand.
    s.back() = -inner;
    if (inner > 1e-5f) {
        for (int i = edge; i >= 0; --i) {
            s.push_back(-s[static_cast<size_t>(i)]);
        }
    } else {
        // Without a flat middle both halves meet at zero. Starting one step later keeps that value
        // from appearing twice, which would give a strip of triangles without area.
        for (int i = edge - 1; i >= 0; --i) {
            s.push_back(-s[static_cast<size_t>(i)]);
        }
    }
    return s;
}

void PushTriangle(MeshData& d, uint32_t a, uint32_t b, uint32_t c) {
    const Vec3& pa = d.vertices[a].position;
    Vec3 face = glm::cross(d.vertices[b].position - pa, d.vertices[c].position - pa);
    // Turns the triangle round if it faces against its vertex normals, so callers may list the
    // corners in either direction. The vertices must already be stored with their normals.
    if (glm::dot(face, d.vertices[a].normal + d.vertices[b].normal + d.vertices[c].normal) < 0) {
        std::swap(b, c);
    }
    d.indices.insert(d.indices.end(), {a, b, c});
}

} // namespace

MeshData RoundedBox(Vec3 size, float radius, int edgeSegments) {
    Vec3 half = size * 0.5f;
    // The radius can be at most half the thinnest side: a slab 0.04 thick asked for 0.03 gets
    // 0.02.
    float r = std::clamp(radius, 0.f, std::min({half.x, half.y, half.z}));
    if (r <= 1e-4f) {
        return meshes::Box(size);
    }
    int edge = std::max(edgeSegments, 1);
    Vec3 inner = half - Vec3(r);
    MeshData d;
    // Six faces; each a grid over its two in-plane axes, pushed onto the rounded surface.
    for (int axis = 0; axis < 3; ++axis) {
        int ua = (axis + 1) % 3;
        int va = (axis + 2) % 3;
        std::vector<float> us = AxisSteps(half[ua], r, edge);
        std::vector<float> vs = AxisSteps(half[va], r, edge);
        for (float sign : {-1.f, 1.f}) {
            uint32_t base = static_cast<uint32_t>(d.vertices.size());
            for (float v : vs) {
                for (float u : us) {
                    Vec3 p(0);
                    p[axis] = sign * half[axis];
                    p[ua] = u;
                    p[va] = v;
                    // The nearest point of the inner box is the centre of rounding. p lies on an
                    // outer face, at least r away from it, so the normal below never comes from a
                    // zero vector. Neighbouring faces get the same position and normal along their
                    // common edge, which hides the seam.
                    Vec3 c = glm::clamp(p, -inner, inner);
                    Vec3 n = Normalize(p - c);
                    Vertex vert;
                    vert.position = c + n * r;
                    vert.normal = n;
                    vert.uv = Vec2(u / size[ua] + 0.5f, v / size[va] + 0.5f);
                    d.vertices.push_back(vert);
                }
            }
            uint32_t cols = static_cast<uint32_t>(us.size());
            for (uint32_t j = 0; j + 1 < vs.size(); ++j) {
                for (uint32_t i = 0; i + 1 < cols; ++i) {
                    uint32_t a = base + j * cols + i;
                    PushTriangle(d, a, a + 1, a + cols + 1);
                    PushTriangle(d, a, a + cols + 1, a + cols);
                }
            }
        }
    }
    return d;
}

// Scales x and z by height, with the second component of each Vec2 meant for z. Normals are left
// as they were, so shading stays that of the straight box. A flat mesh is returned unchanged, as
// its height would be a divisor of zero.
void Taper(MeshData& d, Vec2 bottom, Vec2 top) {
    Bounds b = d.ComputeBounds();
    float h = b.max.y - b.min.y;
    if (h <= 0) {
        return;
    }
    for (Vertex& v : d.vertices) {
        float t = (v.position.y - b.min.y) / h;
        v.position.x *= bottom.x + (top.x - bottom.x) * t;
        v.position.z *= bottom.y + (top.y - bottom.y) * t;
    }
}

MeshData Ring(float innerRadius, float outerRadius, float height, int segments) {
    MeshData d;
    segments = std::max(segments, 3);
    // Adds one circle and returns its first index. A normalScale of 1 points the normals outwards,
    // -1 inwards, and 0 leaves only normalY for the flat faces. Each surface gets circles of its
    // own, which keeps the rims sharp.
    auto ring = [&](float radius, float y, Vec3 normalScale, float normalY) {
        uint32_t base = static_cast<uint32_t>(d.vertices.size());
        // The first point is repeated at the end, so join can always use s + 1 without wrapping
        // round.
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            Vertex v;
            v.position = Vec3(std::cos(a) * radius, y, std::sin(a) * radius);
            v.normal = Normalize(Vec3(std::cos(a) * normalScale.x, normalY, std::sin(a) * normalScale.z));
            d.vertices.push_back(v);
        }
        return base;
    };
    auto join = [&](uint32_t a, uint32_t b) {
        for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
            PushTriangle(d, a + s, b + s, b + s + 1);
            PushTriangle(d, a + s, b + s + 1, a + s + 1);
        }
    };
    float h = height * 0.5f;
    join(ring(outerRadius, -h, Vec3(1), 0), ring(outerRadius, h, Vec3(1), 0));    // outside
    join(ring(innerRadius, -h, Vec3(-1), 0), ring(innerRadius, h, Vec3(-1), 0));  // inside
    join(ring(innerRadius, h, Vec3(0), 1), ring(outerRadius, h, Vec3(0), 1));     // top
    join(ring(innerRadius, -h, Vec3(0), -1), ring(outerRadius, -h, Vec3(0), -1)); // bottom
    return d;
}

Kit& Kit::Mesh(const MeshData& d, Vec3 at, Color c, Vec3 euler, Vec3 scale) {
    b_.Add(d, at, EulerToQuat(euler), scale, c);
    return *this;
}

Kit& Kit::Box(Vec3 size, Vec3 at, Color c, Vec3 euler) {
    return Mesh(meshes::Box(size), at, c, euler);
}

Kit& Kit::Round(Vec3 size, float radius, Vec3 at, Color c, Vec3 euler) {
    return Mesh(RoundedBox(size, radius), at, c, euler);
}

Kit& Kit::Tapered(Vec3 size, float radius, Vec2 bottom, Vec2 top, Vec3 at, Color c, Vec3 euler) {
    MeshData d = RoundedBox(size, radius);
    Taper(d, bottom, top);
    return Mesh(d, at, c, euler);
}

Kit& Kit::Sphere(float radius, Vec3 at, Color c, Vec3 scale, Vec3 euler) {
    return Mesh(meshes::Sphere(radius, 14, 8), at, c, euler, scale);
}

Kit& Kit::Capsule(float radius, float height, Vec3 at, Color c, Vec3 euler, Vec3 scale) {
    // The height includes both round ends, so it cannot be less than two radii; a smaller request
    // becomes a ball.
    return Mesh(meshes::Capsule(radius, std::max(height, 2 * radius), 12, 3), at, c, euler, scale);
}

Kit& Kit::Cylinder(float radius, float height, Vec3 at, Color c, Vec3 euler, int segments) {
    return Mesh(meshes::Cylinder(radius, height, segments), at, c, euler);
}

Kit& Kit::Cone(float radius, float height, Vec3 at, Color c, Vec3 euler, int segments) {
    return Mesh(meshes::Cone(radius, height, segments), at, c, euler);
}

Kit& Kit::Torus(float major, float minor, Vec3 at, Color c, Vec3 euler) {
    return Mesh(meshes::Torus(major, minor, 16, 6), at, c, euler);
}

Kit& Kit::Limb(Vec3 from, Vec3 to, float radius, Color c) {
    Vec3 d = to - from;
    float len = Magnitude(d);
    // Ends that coincide give no direction to divide by, so a ball stands in for the limb.
    if (len < 1e-5f) {
        return Sphere(radius, from, c);
    }
    // The capsule stands along +Y; turn +Y onto the limb's direction.
    Quat q = glm::rotation(vec::Up, d / len);
    // Lengthened by a radius at each end, which centres the round caps on from and to. Limbs that
    // share a point thus join smoothly.
    b_.Add(meshes::Capsule(radius, len + 2 * radius, 10, 3), (from + to) * 0.5f, q, Vec3(1), c);
    return *this;
}

// Everything that fill reads must be reflected in the key, since a mesh already stored under it is
// returned as it is.
MeshPtr SharedKit(const std::string& key, const std::function<void(Kit&)>& fill) {
    return meshes::Shared(key, [&] {
        Kit k;
        fill(k);
        return k.data();
    });
}

Color ToColor(Vec3 rgb) {
    return Color(rgb.x, rgb.y, rgb.z, 1);
}

Material Paint(Color paint, float smoothness) {
    return SolidMaterial(paint.WithAlpha(1), smoothness);
}

Material Plain(float smoothness) {
    return SolidMaterial(colors::White, smoothness);
}

Material Glow(Color c, float strength) {
    Material m = SolidMaterial(c.WithAlpha(1), 0.8f);
    m.unlit = true;
    // The strength travels in the alpha of the emissive colour, not in its rgb.
    m.emissive = Color(c.r, c.g, c.b, 0.35f * strength);
    return m;
}

GameObject& Node(GameObject& parent, const std::string& name, Vec3 at, Vec3 euler) {
    GameObject& o = parent.world().CreateObject(name, &parent);
    o.transform().SetLocalPosition(at);
    if (euler != Vec3(0)) {
        o.transform().SetLocalEulerAngles(euler);
    }
    return o;
}

GameObject& Part(GameObject& parent, const std::string& name, MeshPtr mesh, const Material& material, Vec3 at,
                 Vec3 euler) {
    GameObject& o = Node(parent, name, at, euler);
    Draw(o, std::move(mesh), material);
    return o;
}

MeshRenderer& Draw(GameObject& o, MeshPtr mesh, const Material& material) {
    return o.AddComponent<MeshRenderer>(std::move(mesh), material);
}

uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Keeps the upper 24 bits, which a float holds exactly. The largest result is 16777215 / 16777216,
// so 1 is never returned.
float Hash01(uint32_t a, uint32_t b) {
    return static_cast<float>(Hash(a, b) >> 8) / static_cast<float>(1u << 24);
}

} // namespace cagebreak::looks
