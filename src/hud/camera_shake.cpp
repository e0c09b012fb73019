/*
 * Passes a shake request to an animator, if one is set.
 */
#include "hud/camera_shake.h"

#include "platform/anim/animator.h"

namespace cagebreak {

void CameraShake::ShakeCamera() {
    if (Animator* a = CamerShakeAnimator.get()) {
        a->SetTrigger(kTrigger);
    }
}

} // namespace cagebreak
