#pragma once
// A fighter's movement, aiming, shot pacing and rolling.

#include "platform/core/component.h"

namespace cagebreak {

class CharacterMovement : public Component {
public:
    // Seconds between two shots (the player's hero gets 0.5 at the start of a match).
    float waitNextShoot = 0.8f;
};

} // namespace cagebreak
