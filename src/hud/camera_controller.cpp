/*
 * Builds the arena's camera rig and moves its root once a frame. CreateFollowCameraRig turns the
 * root to the view and leaves the follower disabled; once it is enabled, LateUpdate changes only
 * the position, taking each step through Follow.
 */
#include "hud/camera_controller.h"

#include "hud/stress_receiver.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace cagebreak {

Vec3 CameraController::Follow(Vec3 current, Vec3 goal, float fraction) {
    // A zero fraction (frozen time) must not nudge the camera by rounding; a full one
    // lands exactly, which the slerp alone does not guarantee.
    if (!(fraction > 0)) {
        // Written as a negated test, the condition also sends a NaN fraction here.
        return current;
    }
    if (fraction >= 1) {
        return goal;
    }
    return Slerp(current, goal, fraction);
}

Quat CameraController::ViewRotation(Vec3 offset) {
    // The offset runs from the followed point to the camera, so its negative is the line of sight.
    return LookRotation(-offset, vec::Up);
}

void CameraController::LateUpdate() {
    const GameObject* target = targetLook.get();
    if (target == nullptr) {
        return;
    }
    Vec3 goal = target->transform().position() + offset;
    Transform& t = transform();
    // At speed 6 a 0.05 s frame covers 0.3 of the way.
    t.SetPosition(Follow(t.position(), goal, speed * world().time().dt()));
}

FollowCameraRig CreateFollowCameraRig(World& world, Vec3 position, Vec3 offset, float speed) {
    FollowCameraRig r;
    GameObject& rig = world.CreateObject("CameraRig");
    rig.transform().SetPositionAndRotation(position, CameraController::ViewRotation(offset));
    GameObject& cameraObject = world.CreateObject("MainCamera", &rig);
    cameraObject.SetTag("MainCamera");
    r.rig = &rig;
    r.cameraObject = &cameraObject;
    r.camera = &cameraObject.AddComponent<Camera>();
    r.follow = &rig.AddComponent<CameraController>();
    r.follow->offset = offset;
    r.follow->speed = speed;
    r.follow->SetEnabled(false);
    r.stress = &rig.AddComponent<StressReceiver>();
    r.stress->cameraM = Handle<GameObject>(&cameraObject);
    return r;
}

} // namespace cagebreak
