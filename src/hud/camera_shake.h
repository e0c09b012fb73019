#pragma once
// The animated shake: fires the camera rig's "CameraShakeTrigger"; the rig's own clip is
// the shake. Bound by name ("ShakeCamera") to scene events.

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace cagebreak {

class Animator;

class CameraShake : public Component {
public:
    static constexpr const char* kTrigger = "CameraShakeTrigger";

    Handle<Animator> CamerShakeAnimator; // the camera rig's animator

    void ShakeCamera();
};

} // namespace cagebreak
