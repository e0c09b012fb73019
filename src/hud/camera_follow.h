#pragma once
// A simple follower on the ground plane: every fixed step it closes a tenth of the gap to
// its target's x and z (z shifted by ZOffset), keeping its own height.

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace cagebreak {

class GameObject;

class CameraFollow : public Component {
public:
    Handle<GameObject> target; // set in the scene
    float ZOffset = 0;         // kept along world z from the target

    static constexpr float kCatchUp = 0.1f; // share of the gap closed per fixed step

    void FixedUpdate() override;
};

} // namespace cagebreak
