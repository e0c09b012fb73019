#pragma once
// Billboards and particles: muzzle flashes, hits, flames, death bursts, confetti,
// pick-up glows, and rings under fighters' feet. Shapes are drawn procedurally.
//
// Particles are visual only: each system has its own generator seeded from its object,
// so they never draw from the world's generator and the quality level (which scales
// particle counts) cannot change the game.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/core/random.h"
#include "platform/render/color.h"

#include <vector>

namespace cagebreak {

enum class SpriteShape : int {
    Glow = 0,   // soft radial falloff
    Disc = 1,   // hard-edged circle
    Ring = 2,   // annulus (rings under feet)
    Star = 3,   // four-point flare (muzzle flashes, sparkles)
    Square = 4, // confetti
    Smoke = 5,  // soft puff
    Flame = 6,  // teardrop, hot core
    Spark = 7,  // thin streak
    // Flat shapes with soft edges, for marks that must read by outline alone (teams).
    Triangle = 8,      // equilateral, pointing along the sprite's +Y
    Diamond = 9,       // a square on its corner
    FlatSquare = 10,   // unshaded, unlike the confetti Square
    TriangleRing = 11, // the outlines, drawn as Ring is (band plus a faint inside)
    SquareRing = 12,
    DiamondRing = 13,
};

enum class Facing : int {
    Camera = 0, // turned toward the camera
    Ground = 1, // flat on the XZ plane (rings, decals)
};

class SpriteRenderer : public Component {
public:
    SpriteShape shape = SpriteShape::Glow;
    Color color = Color(1, 1, 1, 1);
    Vec2 size{1, 1};    // world units, times the object's scale
    Vec3 offset{0};     // from the object's position, world axes
    float rotation = 0; // degrees in the sprite's plane
    Facing facing = Facing::Camera;
    bool additive = false; // glows add light; others blend by alpha

    void OnEnable() override;
    void OnDisable() override;
    int registryIndex = -1;
};

struct ParticleSettings {
    float duration = 1; // seconds of emission per play
    bool looping = false;
    float rateOverTime = 0;    // particles per second while emitting
    int burst = 0;             // particles at the start of each play
    Vec2 lifetime{0.4f, 0.8f}; // seconds, random in range
    Vec2 speed{1, 3};
    Vec2 size{0.2f, 0.4f};
    float endSize = 0; // size multiplier at the end of life
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};
    std::vector<Color> palette; // when set, each particle takes one (confetti)
    Vec3 gravity{0};
    float drag = 0;         // fraction of speed lost per second
    float spreadAngle = 25; // degrees around the object's +Z; 180 is every way
    float shapeRadius = 0;  // spawn inside a sphere of this radius
    Vec2 spin{0, 0};        // degrees per second, random in range
    SpriteShape shape = SpriteShape::Glow;
    bool additive = true;
    int maxParticles = 400;
    bool playOnEnable = true;
    bool destroyWhenDone = false; // destroys the object duration + max lifetime after a play
};

struct Particle {
    Vec3 position{0};
    Vec3 velocity{0};
    float age = 0;
    float life = 1;
    float size = 1;
    float rotation = 0;
    float spin = 0;
    Color color{};
};

class ParticleSystem : public Component {
public:
    ParticleSystem() = default;
    explicit ParticleSystem(ParticleSettings s) : settings(std::move(s)) {}

    ParticleSettings settings;

    void Play();
    // Stops emitting; `clear` also removes the living particles.
    void Stop(bool clear = false);
    // Emits `count` particles now (scaled by the quality level's particle density).
    void Emit(int count);
    bool isEmitting() const { return emitting_; }
    size_t particleCount() const { return particles_.size(); }
    const std::vector<Particle, pool::Allocator<Particle>>& particles() const { return particles_; }

    // Advances by `dt` scaled seconds; `density` in (0, 1] from the quality level.
    void Simulate(float dt, float density);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    int registryIndex = -1;

private:
    void Spawn(int count);
    int Scaled(float count);

    std::vector<Particle, pool::Allocator<Particle>> particles_; // effects come and go every frame
    Random random_{1};
    float density_ = 1;
    float emitAccumulator_ = 0;
    float elapsed_ = 0;
    bool emitting_ = false;
    bool burstPending_ = false;
    bool destroyQueued_ = false;
};

} // namespace cagebreak
