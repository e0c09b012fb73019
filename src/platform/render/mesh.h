#pragma once
// Procedural meshes and composite models.
//
// A Mesh is immutable once built and shared (MeshPtr): renderers that share one mesh
// are drawn together in one instanced draw call. Builders return MeshData, which can be
// edited or combined with ModelBuilder before it becomes a Mesh with MakeMesh.
// Geometry follows the engine axes (+X right, +Y up, +Z forward) with counter-clockwise
// front faces seen from outside.

#include "platform/core/math.h"
#include "platform/render/color.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak {

struct Vertex {
    Vec3 position{0};
    Vec3 normal{0, 1, 0};
    Vec2 uv{0};
    Color color{}; // multiplied with the material's base colour (parts of a model)
};

struct Bounds {
    Vec3 min{0};
    Vec3 max{0};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 extents() const { return (max - min) * 0.5f; }
    bool Contains(Vec3 p) const {
        return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
    }
    // The box around this box transformed by `m`.
    Bounds Transformed(const Mat4& m) const;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices; // triangles
    size_t triangleCount() const { return indices.size() / 3; }
    Bounds ComputeBounds() const;
    // Appends `other` transformed by `m` (normals by its inverse transpose), tinted.
    void Append(const MeshData& other, const Mat4& m = Mat4(1), Color tint = Color());
    void SetColor(Color c);
};

class Mesh {
public:
    explicit Mesh(MeshData data);
    // A mesh made of pieces (a MeshGroup's): `pieces` names, per vertex, the piece whose
    // pose and material it takes; an instance of it carries one of each per piece.
    Mesh(MeshData data, std::vector<uint32_t> pieces, uint32_t pieceCount);
    const MeshData& data() const { return data_; }
    const Bounds& bounds() const { return bounds_; }
    size_t triangleCount() const { return data_.triangleCount(); }
    // Process-unique serial: GPU caches key on it.
    uint64_t id() const { return id_; }
    // Empty for an ordinary mesh (one piece).
    const std::vector<uint32_t>& pieces() const { return pieces_; }
    uint32_t pieceCount() const { return pieceCount_; }

private:
    MeshData data_;
    Bounds bounds_;
    uint64_t id_;
    std::vector<uint32_t> pieces_;
    uint32_t pieceCount_ = 1;
};

using MeshPtr = std::shared_ptr<const Mesh>;
MeshPtr MakeMesh(MeshData data);

namespace meshes {
// All centred on the origin; round shapes stand along +Y.
MeshData Box(Vec3 size = Vec3(1));
MeshData Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
// Total height includes both caps (height >= 2 * radius).
MeshData Capsule(float radius = 0.5f, float height = 2, int segments = 24, int capRings = 8);
MeshData Cylinder(float radius = 0.5f, float height = 1, int segments = 24);
// Base at -height/2, tip at +height/2.
MeshData Cone(float radius = 0.5f, float height = 1, int segments = 24);
// In the XZ plane facing +Y; uv spans [0, 1].
MeshData Plane(Vec2 size = Vec2(10), int subdivisions = 1);
// Lies in the XZ plane around +Y.
MeshData Torus(float majorRadius = 0.5f, float minorRadius = 0.15f, int segments = 32, int sides = 12);

// A mesh built once per key and shared afterwards (so templates instantiated many
// times share one mesh and batch together). Safe from any thread: worlds on several
// threads share the cache.
MeshPtr Shared(const std::string& key, const std::function<MeshData()>& build);
void ClearSharedCache();
} // namespace meshes

// Composes parts (each a mesh at a local pose with a colour) into one mesh: a whole
// character drawn in one call.
class ModelBuilder {
public:
    ModelBuilder& Add(const MeshData& part, Vec3 position, Quat rotation = IdentityQuat(), Vec3 scale = Vec3(1),
                      Color color = Color());
    ModelBuilder& Add(const MeshData& part, const Mat4& pose, Color color = Color());
    const MeshData& data() const { return data_; }
    MeshPtr Build() const { return MakeMesh(data_); }

private:
    MeshData data_;
};

} // namespace cagebreak
