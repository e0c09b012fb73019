#pragma once
// The arena's follow camera: after every frame's updates it moves toward the followed
// point plus a fixed offset, lagging a little behind quick moves, and never turns (the
// rig keeps the rotation it is laid out with).
//
// The move is a spherical blend of the two positions taken as vectors from the world
// origin (direction turned, length blended linearly) by speed x frame time, capped at 1
// so that a long frame lands on the goal instead of overshooting it.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

namespace cagebreak {

class GameObject;

class CameraController : public Component {
public:
    // A 3/4 view from behind and above: about 55 degrees down, the fighter a third of the
    // way up the screen with room ahead for the aim.
    static constexpr Vec3 kDefaultOffset{0, 16, -11};
    static constexpr float kDefaultSpeed = 6;

    Handle<GameObject> targetLook; // the player's Character::targetLook, given at match start
    float speed = kDefaultSpeed;   // follow rate per second
    Vec3 offset = kDefaultOffset;  // camera position relative to the followed point, world axes

    void LateUpdate() override;

    // One follow step from `current` toward `goal` with the uncapped fraction.
    static Vec3 Follow(Vec3 current, Vec3 goal, float fraction);
    // The rotation that looks from `offset` back at the followed point (for laying out the rig).
    static Quat ViewRotation(Vec3 offset);
};

} // namespace cagebreak
