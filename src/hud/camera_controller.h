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

class Camera;
class GameObject;
class StressReceiver;
class World;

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

// The arena camera as a rig: the rig root follows and holds the view rotation, the
// camera object sits inside it at no offset and only the trauma shake moves it there, so
// the follow and the shake never fight over one pose.
struct FollowCameraRig {
    GameObject* rig = nullptr;
    GameObject* cameraObject = nullptr; // "MainCamera", tagged so, with the Camera
    Camera* camera = nullptr;
    CameraController* follow = nullptr; // disabled until the match gives it a target
    StressReceiver* stress = nullptr;   // shakes the camera object
};

// A new root rig at `position`, turned to the follow view of `offset`, with the main
// camera inside it. (The camera is made as the rig's child rather than moved into it, so
// this works while a scene is being built.)
FollowCameraRig CreateFollowCameraRig(World& world, Vec3 position, Vec3 offset = CameraController::kDefaultOffset,
                                      float speed = CameraController::kDefaultSpeed);

} // namespace cagebreak
