#pragma once
// Surface description for the one lit shader. Plain data: change any field at run time
// (team colours, revival flashes) and the next frame draws it.

#include "platform/render/color.h"

namespace cagebreak {

// Procedural textures computed in the shader (no image files).
enum class Pattern : int {
    None = 0,
    Grid = 1,    // thin lines every 1/scale units
    Checker = 2, // squares of 1/scale units
    Noise = 3,   // fractal value noise
    Stripes = 4, // bands along the surface's first axis
};

struct Material {
    Color baseColor{1, 1, 1, 1}; // alpha < 1 draws in the sorted transparent pass
    Color emissive{0, 0, 0, 1};  // added light; rgb scaled by a
    float smoothness = 0.35f;    // specular size and strength, 0 matte to 1 glossy
    bool unlit = false;          // base colour + emissive only (sky props, markers)
    bool transparent = false;    // forces the transparent pass even at alpha 1
    Pattern pattern = Pattern::None;
    Color patternColor{0, 0, 0, 0.35f}; // mixed over the base by its alpha
    float patternScale = 1;             // repetitions per world (or object) unit
    bool patternInObjectSpace = false;  // follow the object instead of the world

    bool IsTransparent() const { return transparent || baseColor.a < 0.999f; }
};

inline Material SolidMaterial(Color base, float smoothness = 0.35f) {
    Material m;
    m.baseColor = base;
    m.smoothness = smoothness;
    return m;
}

} // namespace cagebreak
