#pragma once
// Quality levels 0-5: each really changes cost and look. Set by index, clamped.

#include <string_view>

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
// The default on a software rasteriser: the highest level that keeps a match at 30 frames
// a second at 1280 x 720 on Mesa's llvmpipe (about 55 there; level 1 gives about 22, see
// docs/performance.md).
inline constexpr int kSoftwareQualityLevel = 0;

int ClampQualityLevel(int level);
// The settings of a level (clamped to 0-5).
QualitySettings QualityForLevel(int level);

// Whether a GL_RENDERER string names a driver that rasterises on the CPU (llvmpipe,
// softpipe, SwiftShader, the generic software renderers).
bool IsSoftwareRasteriser(std::string_view glRenderer);
// The level to use when nobody chose one, for a GL_RENDERER string ("" for no GPU).
int DefaultQualityLevel(std::string_view glRenderer);

} // namespace cagebreak
