#pragma once
// Quality levels 0-5: each really changes cost and look. Set by index, clamped.

namespace cagebreak {

struct QualitySettings {
    int level = 4;
    const char* name = "High";
    int shadowMapSize = 2048;   // 0: no shadows
    int shadowFilterRadius = 1; // PCF kernel radius in texels (0: one tap)
    int msaaSamples = 4;        // 0: off
    float renderScale = 1;      // 3D view resolution relative to the window
    float particleDensity = 1;  // fraction of particles emitted
    int maxSprites = 4096;      // billboards and particles drawn per camera
};

inline constexpr int kQualityLevelCount = 6;
inline constexpr int kDefaultQualityLevel = 4;

int ClampQualityLevel(int level);
// The settings of a level (clamped to 0-5).
QualitySettings QualityForLevel(int level);

} // namespace cagebreak
