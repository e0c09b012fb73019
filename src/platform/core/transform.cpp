/*
 * Keeps a scene object's local pose and works out its world pose only when something reads it. The
 * position, rotation and scale setters end in a local write, which first lets a pending pose
 * source write, then bumps the version and marks the subtree stale; world setters convert through
 * the parent to reach those same writes. World readers call Refresh, which climbs to the parent,
 * recomputes and clears the stale flag.
 */
#include "platform/core/transform.h"

#include "platform/core/game_object.h"

#include <cmath>

namespace cagebreak {

Transform* Transform::parent() const {
    GameObject* p = owner_.parent();
    return p != nullptr ? &p->transform() : nullptr;
}

void Transform::SetLocalPosition(Vec3 p) {
    // A pending source would otherwise write after this call and overwrite the new position, so it
    // goes first; the other two local setters do the same.
    ResolvePose();
    localPosition_ = p;
    ++version_;
    Invalidate();
}

void Transform::SetLocalRotation(Quat q) {
    ResolvePose();
    localRotation_ = NormalizeQuat(q);
    ++version_;
    Invalidate();
}

void Transform::SetLocalScale(Vec3 s) {
    ResolvePose();
    localScale_ = s;
    ++version_;
    Invalidate();
}

void Transform::SetPoseSource(PoseSource& source) {
    // Another writer's pose is written first, so writes land in the order they were made.
    if (source_ != &source) {
        ResolvePose();
    }
    source_ = &source;
    Invalidate();
}

void Transform::Invalidate() {
    if (stale_) {
        return;
    }
    stale_ = true;
    for (GameObject* c : owner_.children()) {
        c->transform().Invalidate();
    }
}

void Transform::Refresh() const {
    if (!stale_) {
        return;
    }
    // A pending pose leaves its transform stale (SetPoseSource), so it is written here.
    ResolvePose();
    if (const Transform* p = parent()) {
        p->Refresh();
        // Scale, then rotate, then offset: with an unrotated parent at (10,0,0) scaled by 2, local
        // (1,0,0) lands at (12,0,0).
        worldPosition_ = p->worldPosition_ + p->worldRotation_ * (p->worldScale_ * localPosition_);
        worldRotation_ = NormalizeQuat(p->worldRotation_ * localRotation_);
        // The product is taken axis by axis, so shear from a rotated child under an unevenly
        // scaled parent is not represented.
        worldScale_ = p->worldScale_ * localScale_;
    } else {
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    stale_ = false;
}

Vec3 Transform::position() const {
    Refresh();
    return worldPosition_;
}

Quat Transform::rotation() const {
    Refresh();
    return worldRotation_;
}

Vec3 Transform::lossyScale() const {
    Refresh();
    return worldScale_;
}

void Transform::SetPosition(Vec3 p) {
    Transform* par = parent();
    SetLocalPosition(par != nullptr ? par->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quat q) {
    Transform* par = parent();
    SetLocalRotation(par != nullptr ? glm::inverse(par->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
    SetPosition(p);
    SetRotation(q);
}

void Transform::SetForward(Vec3 direction) {
    SetRotation(LookRotationOr(direction, rotation()));
}

void Transform::Rotate(Vec3 eulerDegrees) {
    SetLocalRotation(localRotation_ * EulerToQuat(eulerDegrees));
}

void Transform::LookAt(Vec3 target, Vec3 worldUp) {
    SetRotation(LookRotationOr(target - position(), rotation(), worldUp));
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    Refresh();
    return worldPosition_ + worldRotation_ * (worldScale_ * local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 s = lossyScale();
    // Undoes TransformPoint in reverse order: without rotation, (12,0,0) less a position of
    // (10,0,0) gives 2, and dividing by a scale of 2 gives 1.
    Vec3 v = glm::inverse(rotation()) * (world - position());
    // A zero scale axis maps everything to 0 on that axis.
    for (int i = 0; i < 3; ++i) {
        v[i] = std::abs(s[i]) > 1e-12f ? v[i] / s[i] : 0.0f;
    }
    return v;
}

Mat4 Transform::localToWorld() const {
    Refresh();
    Mat4 m = glm::mat4_cast(worldRotation_);
    Vec3 s = worldScale_;
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vec4(worldPosition_, 1.0f);
    return m;
}

} // namespace cagebreak
