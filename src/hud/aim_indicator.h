#pragma once
// The aim indicator's look: a dashed line on the floor from the hero toward the aim,
// ending in an arrow head, in the team's colour over a dark edge (so it reads on the
// light floor in any team colour, and at any quality level).
//
// The object turns with the aim (the HUD turns it; one unit along its facing is the aim
// point) and its parts are children laid out along its +Z. Sprites are drawn in world
// axes, so after every frame's updates this lays the object flat (a rolling body tips
// it) and turns each part's sprite to the facing.

#include "fighter/fighter_part.h"
#include "platform/core/handle.h"
#include "platform/core/pool.h"
#include "platform/render/color.h"

#include <vector>

namespace cagebreak {

class GameObject;
class SpriteRenderer;

class AimIndicator : public FighterPart {
public:
    // Filled at every fighter's build (robots: every spawn), so from the per-thread pools.
    std::vector<Handle<SpriteRenderer>, pool::Allocator<Handle<SpriteRenderer>>> fills; // in the team's colour
    std::vector<Handle<SpriteRenderer>, pool::Allocator<Handle<SpriteRenderer>>> edges; // dark, just below the fills

    // The team's colour, fully opaque: a faint line is lost on the floor.
    void SetColor(Color color);

    // The team's colour.
    void OnMarked(const TeamMark& mark, bool mine) override;
    void OnEnable() override;
    void LateUpdate() override;
};

// The parts under `indicator` (a child of the hero at its feet) and the component.
AimIndicator& BuildAimIndicator(GameObject& indicator);

} // namespace cagebreak
