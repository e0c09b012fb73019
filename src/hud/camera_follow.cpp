/*
 * Eases an object toward its target by a fixed share per physics step.
 */
#include "hud/camera_follow.h"

#include "platform/core/game_object.h"
#include "platform/core/transform.h"

namespace cagebreak {

void CameraFollow::FixedUpdate() {
    const GameObject* t = target.get();
    if (t == nullptr) {
        return;
    }
    Vec3 current = transform().position();
    Vec3 aim = t->transform().position();
    Vec3 goal(aim.x, current.y, aim.z + ZOffset);
    // A gap of 10 shrinks to 9, then 8.1.
    transform().SetPosition(current + kCatchUp * (goal - current));
}

} // namespace cagebreak
