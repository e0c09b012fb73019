#pragma once
// The sun (a directional light with a shadow map) and the ambient environment.

#include "platform/core/component.h"
#include "platform/render/color.h"

namespace cagebreak {

// Shines along its object's +Z. The most recently enabled sun lights the scene.
class Light : public Component {
public:
    Color color = Color::Hex(0xfff4e0);
    float intensity = 1.1f;
    bool shadows = true;
    float shadowDistance = 40; // shadows are drawn this far from the camera
    float shadowStrength = 0.85f;

    void OnEnable() override;
    void OnDisable() override;
};

// Hemispheric ambient light, sky gradient and distance fog.
struct Environment {
    Color skyColor = Color::Hex(0x7fb5ff);     // zenith, and ambient from above
    Color horizonColor = Color::Hex(0xd9ecff); // sky near the horizon
    Color groundColor = Color::Hex(0x5b5247);  // ambient from below
    float ambientIntensity = 0.55f;
    Color fogColor = Color::Hex(0xcfe3f7);
    float fogDensity = 0.008f; // per world unit (0: none)
};

} // namespace cagebreak
