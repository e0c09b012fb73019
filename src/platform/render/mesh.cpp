/*
 * Builds procedural geometry and turns it into immutable, shareable meshes. The shape builders
 * write vertices first and then join them by index, because the winding of each triangle is chosen
 * from positions and normals already stored. Finished MeshData can be merged into a larger model
 * through Append, which ModelBuilder uses for its parts, and a Mesh then fixes the data, its
 * bounds and a new id. A cache behind one mutex hands out the same mesh for the same key, and it
 * owns what it stores until it is cleared.
 */
#include "platform/render/mesh.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace cagebreak {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Starts at 1 so that 0 stays free: mesh groups use 0 for "no mesh" and "not claimed". Atomic
// because meshes are built on several threads.
std::atomic<uint64_t> g_nextMeshId{1};

uint32_t AddVertex(MeshData& d, Vec3 p, Vec3 n, Vec2 uv) {
    d.vertices.push_back(Vertex{p, n, uv, Color()});
    return static_cast<uint32_t>(d.vertices.size() - 1);
}

// Adds a triangle facing the way its vertex normals point (front faces are the ones
// whose geometric normal agrees with the surface normal), so each builder only has to
// get positions and normals right.
void AddTriangle(MeshData& d, uint32_t a, uint32_t b, uint32_t c) {
    // These references hold only while no vertex is appended; this function adds indices alone.
    const Vertex& va = d.vertices[a];
    const Vertex& vb = d.vertices[b];
    const Vertex& vc = d.vertices[c];
    // For a = (0,0,0), b = (1,0,0), c = (0,0,1) the cross product is (0,-1,0). With normals
    // pointing up the dot product is -3, so b and c swap. A triangle without area gives 0 and is
    // stored in the order passed.
    Vec3 face = glm::cross(vb.position - va.position, vc.position - va.position);
    if (glm::dot(face, va.normal + vb.normal + vc.normal) < 0) {
        std::swap(b, c);
    }
    d.indices.insert(d.indices.end(), {a, b, c});
}

// The corners must run around the outline, since the quad is split along a to c. Each half picks
// its own winding.
void AddQuad(MeshData& d, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
    AddTriangle(d, a, b, c);
    AddTriangle(d, a, c, e);
}

// A (rows + 1) x (cols + 1) vertex grid already appended from `base`, joined into quads.
void JoinGrid(MeshData& d, uint32_t base, int rows, int cols) {
    // Rows are cols + 1 vertices wide: with 24 columns, row 1 starts at base + 25. A builder that
    // writes rows of another width would be joined to the wrong vertices.
    auto at = [&](int r, int c) { return base + static_cast<uint32_t>(r * (cols + 1) + c); };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            AddQuad(d, at(r, c), at(r + 1, c), at(r + 1, c + 1), at(r, c + 1));
        }
    }
}

// A flat disc at height y facing `up` (+1 or -1).
void AddCap(MeshData& d, float radius, float y, float up, int segments) {
    Vec3 n(0, up, 0);
    // Caps get vertices of their own, because the side's normals at the same rim point elsewhere
    // and sharing them would round off the edge.
    uint32_t centre = AddVertex(d, Vec3(0, y, 0), n, Vec2(0.5f));
    uint32_t first = static_cast<uint32_t>(d.vertices.size());
    // Runs to i == segments, repeating the first rim point, so first + i + 1 below needs no
    // wrap-around.
    for (int i = 0; i <= segments; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        AddVertex(d, Vec3(std::cos(a) * radius, y, std::sin(a) * radius), n,
                  Vec2(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    for (int i = 0; i < segments; ++i) {
        AddTriangle(d, centre, first + static_cast<uint32_t>(i), first + static_cast<uint32_t>(i + 1));
    }
}

} // namespace

Bounds Bounds::Transformed(const Mat4& m) const {
    // Arvo's method: the new box from the absolute matrix applied to the extents.
    Vec3 c = Vec3(m * Vec4(center(), 1));
    Vec3 e = extents();
    Vec3 ne(0);
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            // glm indexes column first. A quarter turn about Y takes extents (1,2,3) to (3,2,1);
            // the absolute values stop negative entries from shrinking the box.
            ne[row] += std::abs(m[col][row]) * e[col];
        }
    }
    return Bounds{c - ne, c + ne};
}

Bounds MeshData::ComputeBounds() const {
    // No vertices gives a zero-size box at the origin.
    if (vertices.empty()) {
        return Bounds{};
    }
    // Starts from a real vertex, as a default box would pull the origin into the bounds of a mesh
    // that lies away from it.
    Bounds b{vertices[0].position, vertices[0].position};
    for (const Vertex& v : vertices) {
        b.min = glm::min(b.min, v.position);
        b.max = glm::max(b.max, v.position);
    }
    return b;
}

void MeshData::Append(const MeshData& other, const Mat4& m, Color tint) {
    // Taken before anything is added: the indices of the other mesh count from its own first
    // vertex and are shifted by this.
    uint32_t base = static_cast<uint32_t>(vertices.size());
    // Keeps normals perpendicular under uneven scale. With scale (2,1,1), normal (1,1,0) becomes
    // (0.5,1,0), still at right angles to the stretched surface direction (2,-1,0). The matrix
    // must be invertible, so no axis may be scaled to 0.
    glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
    // A mirroring pose turns faces inside out; swap the winding back.
    bool mirrored = glm::determinant(glm::mat3(m)) < 0;
    for (const Vertex& v : other.vertices) {
        Vertex w = v;
        w.position = Vec3(m * Vec4(v.position, 1));
        w.normal = Normalize(normalMatrix * v.normal);
        w.color = Color(v.color.r * tint.r, v.color.g * tint.g, v.color.b * tint.b, v.color.a * tint.a);
        vertices.push_back(w);
    }
    // Written as i + 2 < size so an empty list can't underflow; a leftover index or two at the end
    // is ignored.
    for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
        uint32_t a = base + other.indices[i];
        uint32_t b = base + other.indices[i + 1];
        uint32_t c = base + other.indices[i + 2];
        if (mirrored) {
            std::swap(b, c);
        }
        indices.insert(indices.end(), {a, b, c});
    }
}

// Replaces the colours, whereas the tint in Append multiplies them.
void MeshData::SetColor(Color c) {
    for (Vertex& v : vertices) {
        v.color = c;
    }
}

// Relies on data_ being declared before bounds_: members initialise in declaration order, so the
// bounds are read from the data after it has moved in.
Mesh::Mesh(MeshData data) : data_(std::move(data)), bounds_(data_.ComputeBounds()), id_(g_nextMeshId++) {}

Mesh::Mesh(MeshData data, std::vector<uint32_t> pieces, uint32_t pieceCount)
    : data_(std::move(data)), bounds_(data_.ComputeBounds()), id_(g_nextMeshId++), pieces_(std::move(pieces)),
      pieceCount_(std::max(pieceCount, 1u)) {
    // Keeps exactly one piece number per vertex: missing ones become piece 0 and extra ones are
    // dropped.
    pieces_.resize(data_.vertices.size(), 0);
}

MeshPtr MakeMesh(MeshData data) {
    return std::make_shared<const Mesh>(std::move(data));
}

namespace meshes {

MeshData Box(Vec3 size) {
    MeshData d;
    Vec3 h = size * 0.5f;
    struct Face {
        Vec3 n, u, v;
    };
    // u x v = n for each face.
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Face& f : faces) {
        // Four new vertices per face, 24 in all, so each face keeps its flat normal.
        uint32_t base = static_cast<uint32_t>(d.vertices.size());
        const Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const Vec2& c : corners) {
            // The bracket gives a corner of the cube from -1 to 1, then scaled per axis. For size
            // (2,4,6), the first corner of the +X face is (1,-1,-1) * (1,2,3) = (1,-2,-3).
            Vec3 p = (f.n + f.u * c.x + f.v * c.y) * h;
            AddVertex(d, p, f.n, (c + Vec2(1)) * 0.5f);
        }
        AddQuad(d, base, base + 1, base + 2, base + 3);
    }
    return d;
}

MeshData Sphere(float radius, int segments, int rings) {
    MeshData d;
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    uint32_t base = 0;
    // The first and last rows collapse onto the poles but keep their full width for JoinGrid, so
    // one triangle of each quad there has no area.
    for (int r = 0; r <= rings; ++r) {
        float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        // The seam column is stored twice, at u = 0 and u = 1; sharing it would squeeze the whole
        // texture backwards into the last segment.
        for (int s = 0; s <= segments; ++s) {
            float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            Vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            AddVertex(d, n * radius, n,
                      Vec2(static_cast<float>(s) / static_cast<float>(segments),
                           1 - static_cast<float>(r) / static_cast<float>(rings)));
        }
    }
    JoinGrid(d, base, rings, segments);
    return d;
}

MeshData Capsule(float radius, float height, int segments, int capRings) {
    MeshData d;
    segments = std::max(segments, 3);
    capRings = std::max(capRings, 1);
    // Half the length of the straight part: height 2 and radius 0.5 give 0.5. A height below twice
    // the radius gives 0, leaving a sphere of the full radius.
    float half = std::max(height * 0.5f - radius, 0.f);
    // Rings from the top pole down: the upper cap, then the lower cap shifted down; the
    // quad strip between the two equators is the cylinder.
    std::vector<std::pair<float, float>> ringList; // (theta, y offset)
    for (int r = 0; r <= capRings; ++r) {
        ringList.emplace_back(0.5f * kPi * static_cast<float>(r) / static_cast<float>(capRings), half);
    }
    // Starts at the equator again, with the other offset. With 8 cap rings this makes 18 rows and
    // 17 strips.
    for (int r = 0; r <= capRings; ++r) {
        ringList.emplace_back(0.5f * kPi + 0.5f * kPi * static_cast<float>(r) / static_cast<float>(capRings), -half);
    }
    for (size_t r = 0; r < ringList.size(); ++r) {
        auto [theta, yoff] = ringList[r];
        for (int s = 0; s <= segments; ++s) {
            float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            Vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            // v follows the row number, not the height, so the cylinder gets just one strip's
            // share of the texture however long it is.
            AddVertex(d, n * radius + Vec3(0, yoff, 0), n,
                      Vec2(static_cast<float>(s) / static_cast<float>(segments),
                           1 - static_cast<float>(r) / static_cast<float>(ringList.size() - 1)));
        }
    }
    JoinGrid(d, 0, static_cast<int>(ringList.size()) - 1, segments);
    return d;
}

MeshData Cylinder(float radius, float height, int segments) {
    MeshData d;
    segments = std::max(segments, 3);
    float h = height * 0.5f;
    for (int r = 0; r <= 1; ++r) {
        float y = r == 0 ? h : -h;
        for (int s = 0; s <= segments; ++s) {
            float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            Vec3 n(std::cos(phi), 0, std::sin(phi));
            AddVertex(d, Vec3(n.x * radius, y, n.z * radius), n,
                      Vec2(static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(1 - r)));
        }
    }
    JoinGrid(d, 0, 1, segments);
    AddCap(d, radius, h, 1, segments);
    AddCap(d, radius, -h, -1, segments);
    return d;
}

MeshData Cone(float radius, float height, int segments) {
    MeshData d;
    segments = std::max(segments, 3);
    float h = height * 0.5f;
    for (int r = 0; r <= 1; ++r) {
        for (int s = 0; s <= segments; ++s) {
            // Tip vertices sit half a segment further round, so each one's normal points along the
            // middle of its own triangle. A single shared tip could hold only one normal.
            float phi = 2 * kPi * (static_cast<float>(s) + (r == 0 ? 0.5f : 0.f)) / static_cast<float>(segments);
            // The side runs outward by radius while dropping by height, so (height, radius) is
            // perpendicular to it.
            Vec3 n = Normalize(Vec3(std::cos(phi) * height, radius, std::sin(phi) * height));
            Vec3 p = r == 0 ? Vec3(0, h, 0) : Vec3(std::cos(phi) * radius, -h, std::sin(phi) * radius);
            AddVertex(d, p, n, Vec2(static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(1 - r)));
        }
    }
    // One triangle per segment: the tip vertex of that segment and two base vertices.
    uint32_t row = static_cast<uint32_t>(segments + 1);
    for (int s = 0; s < segments; ++s) {
        AddTriangle(d, static_cast<uint32_t>(s), row + static_cast<uint32_t>(s), row + static_cast<uint32_t>(s + 1));
    }
    AddCap(d, radius, -h, -1, segments);
    return d;
}

MeshData Plane(Vec2 size, int subdivisions) {
    MeshData d;
    subdivisions = std::max(subdivisions, 1);
    for (int r = 0; r <= subdivisions; ++r) {
        for (int c = 0; c <= subdivisions; ++c) {
            Vec2 t(static_cast<float>(c) / static_cast<float>(subdivisions),
                   static_cast<float>(r) / static_cast<float>(subdivisions));
            // Centred on the origin: size 10 with one subdivision puts the corners at -5 and 5.
            AddVertex(d, Vec3((t.x - 0.5f) * size.x, 0, (t.y - 0.5f) * size.y), Vec3(0, 1, 0), t);
        }
    }
    JoinGrid(d, 0, subdivisions, subdivisions);
    return d;
}

MeshData Torus(float majorRadius, float minorRadius, int segments, int sides) {
    MeshData d;
    segments = std::max(segments, 3);
    sides = std::max(sides, 3);
    for (int s = 0; s <= segments; ++s) {
        float u = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        for (int k = 0; k <= sides; ++k) {
            float v = 2 * kPi * static_cast<float>(k) / static_cast<float>(sides);
            Vec3 n(std::cos(v) * std::cos(u), std::sin(v), std::cos(v) * std::sin(u));
            // The tube's centre circle plus minorRadius times the normal. The defaults reach from
            // 0.35 to 0.65 from the axis.
            Vec3 p((majorRadius + minorRadius * std::cos(v)) * std::cos(u), minorRadius * std::sin(v),
                   (majorRadius + minorRadius * std::cos(v)) * std::sin(u));
            AddVertex(d, p, n,
                      Vec2(static_cast<float>(s) / static_cast<float>(segments),
                           static_cast<float>(k) / static_cast<float>(sides)));
        }
    }
    JoinGrid(d, 0, segments, sides);
    return d;
}

namespace {
struct SharedMeshes {
    std::mutex mutex;
    std::unordered_map<std::string, MeshPtr> cache;
};

SharedMeshes& SharedCache() {
    static SharedMeshes shared;
    return shared;
}
} // namespace

// The key alone decides a hit and build is then not called, so one key must stand for one
// geometry.
MeshPtr Shared(const std::string& key, const std::function<MeshData()>& build) {
    SharedMeshes& shared = SharedCache();
    {
        std::lock_guard lock(shared.mutex);
        if (auto it = shared.cache.find(key); it != shared.cache.end()) {
            return it->second;
        }
    }
    // Built outside the lock (a builder may ask for other shared meshes); when two worlds
    // build the same key at once, the first one stored is the one both keep.
    MeshPtr m = MakeMesh(build());
    std::lock_guard lock(shared.mutex);
    // emplace leaves an existing entry alone, so the returned pointer is the stored mesh even when
    // another thread got there first.
    return shared.cache.emplace(key, std::move(m)).first->second;
}

void ClearSharedCache() {
    SharedMeshes& shared = SharedCache();
    std::lock_guard lock(shared.mutex);
    // Meshes still held elsewhere live on, but the next request for a key builds a new mesh with a
    // new id, which won't batch with the old one.
    shared.cache.clear();
}

} // namespace meshes

ModelBuilder& ModelBuilder::Add(const MeshData& part, Vec3 position, Quat rotation, Vec3 scale, Color color) {
    // Applies scale, then rotation, then translation: x = 1 scaled by 2, turned 90 degrees about Z
    // and moved up 1 ends at (0,3,0).
    Mat4 m = glm::translate(Mat4(1), position) * glm::mat4_cast(rotation) * glm::scale(Mat4(1), scale);
    return Add(part, m, color);
}

ModelBuilder& ModelBuilder::Add(const MeshData& part, const Mat4& pose, Color color) {
    data_.Append(part, pose, color);
    return *this;
}

} // namespace cagebreak
