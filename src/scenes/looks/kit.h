#pragma once
// Shared pieces of the procedural looks: a terse mesh composer, the rounded box the
// models are made of, the palette and the few materials everything uses.

#include "platform/core/game_object.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

#include <functional>
#include <string>

namespace cagebreak::looks {

// A box with rounded edges and corners (radius clamped to the smallest half size).
MeshData RoundedBox(Vec3 size, float radius, int edgeSegments = 2);
// Scales x and z of every vertex by a factor running from `bottom` at the lowest point
// to `top` at the highest: tapered chests, wedges, tank bodies.
void Taper(MeshData& d, Vec2 bottom, Vec2 top);
// An annulus sector wall standing on y = 0 (arena rims, cage rings).
MeshData Ring(float innerRadius, float outerRadius, float height, int segments = 32);

// Composes parts into one mesh; every call takes the colour the part is tinted with.
// Rotations are Euler degrees (yaw, pitch, roll as the engine composes them).
class Kit {
public:
    Kit& Box(Vec3 size, Vec3 at, Color c, Vec3 euler = Vec3(0));
    Kit& Round(Vec3 size, float radius, Vec3 at, Color c, Vec3 euler = Vec3(0));
    Kit& Tapered(Vec3 size, float radius, Vec2 bottom, Vec2 top, Vec3 at, Color c, Vec3 euler = Vec3(0));
    Kit& Sphere(float radius, Vec3 at, Color c, Vec3 scale = Vec3(1), Vec3 euler = Vec3(0));
    Kit& Capsule(float radius, float height, Vec3 at, Color c, Vec3 euler = Vec3(0), Vec3 scale = Vec3(1));
    Kit& Cylinder(float radius, float height, Vec3 at, Color c, Vec3 euler = Vec3(0), int segments = 14);
    Kit& Cone(float radius, float height, Vec3 at, Color c, Vec3 euler = Vec3(0), int segments = 12);
    Kit& Torus(float major, float minor, Vec3 at, Color c, Vec3 euler = Vec3(0));
    // A capsule spanning two points (limbs, tubes, bars).
    Kit& Limb(Vec3 from, Vec3 to, float radius, Color c);
    Kit& Mesh(const MeshData& d, Vec3 at, Color c, Vec3 euler = Vec3(0), Vec3 scale = Vec3(1));
    bool empty() const { return b_.data().vertices.empty(); }
    const MeshData& data() const { return b_.data(); }

private:
    ModelBuilder b_;
};

// The mesh cached under `key`, built by `fill` the first time.
MeshPtr SharedKit(const std::string& key, const std::function<void(Kit&)>& fill);

// Colours of the unpainted materials.
namespace palette {
inline constexpr Color Dark = Color::Hex(0x2a2e3a);        // rubber, joints, visor frames
inline constexpr Color Metal = Color::Hex(0x6b7385);       // gun metal
inline constexpr Color Steel = Color::Hex(0xb9c2cf);       // bright metal trims
inline constexpr Color Black = Color::Hex(0x15171d);       // barrels' bores
inline constexpr Color Hazard = Color::Hex(0xffc531);      // warning stripes
inline constexpr Color Shade = Color(0.62f, 0.62f, 0.62f); // darker shade of a painted part
inline constexpr Color Deep = Color(0.38f, 0.38f, 0.40f);  // painted trousers, undersides
} // namespace palette

Color ToColor(Vec3 rgb);

// Painted parts: the mesh's vertex colours are shades of grey multiplied by `paint`.
Material Paint(Color paint, float smoothness = 0.45f);
// Parts whose colours live in their vertex colours.
Material Plain(float smoothness = 0.4f);
// Self-lit parts: visors, energy cells, lamps.
Material Glow(Color c, float strength = 1);

// A new child at a local pose.
GameObject& Node(GameObject& parent, const std::string& name, Vec3 at = Vec3(0), Vec3 euler = Vec3(0));
// A new child carrying one renderer.
GameObject& Part(GameObject& parent, const std::string& name, MeshPtr mesh, const Material& material, Vec3 at = Vec3(0),
                 Vec3 euler = Vec3(0));
// A renderer on `o` itself.
MeshRenderer& Draw(GameObject& o, MeshPtr mesh, const Material& material);

// Small deterministic hash for per-prop variation (the world's generator stays the game's).
uint32_t Hash(uint32_t a, uint32_t b = 0);
float Hash01(uint32_t a, uint32_t b = 0);

} // namespace cagebreak::looks
