#include "platform/core/transform.h"

#include "platform/core/game_object.h"

#include <cmath>

namespace cagebreak {

Transform* Transform::parent() const {
    GameObject* p = owner_.parent();
    return p != nullptr ? &p->transform() : nullptr;
}

void Transform::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    ++version_;
}

void Transform::SetLocalRotation(Quat q) {
    localRotation_ = NormalizeQuat(q);
    ++version_;
}

void Transform::SetLocalScale(Vec3 s) {
    localScale_ = s;
    ++version_;
}

Vec3 Transform::position() const {
    Transform* p = parent();
    return p != nullptr ? p->TransformPoint(localPosition_) : localPosition_;
}

Quat Transform::rotation() const {
    Transform* p = parent();
    return p != nullptr ? NormalizeQuat(p->rotation() * localRotation_) : localRotation_;
}

Vec3 Transform::lossyScale() const {
    Transform* p = parent();
    return p != nullptr ? p->lossyScale() * localScale_ : localScale_;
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
    return position() + rotation() * (lossyScale() * local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 s = lossyScale();
    Vec3 v = glm::inverse(rotation()) * (world - position());
    // A zero scale axis maps everything to 0 on that axis.
    for (int i = 0; i < 3; ++i) {
        v[i] = std::abs(s[i]) > 1e-12f ? v[i] / s[i] : 0.0f;
    }
    return v;
}

Mat4 Transform::localToWorld() const {
    Mat4 m = glm::mat4_cast(rotation());
    Vec3 s = lossyScale();
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vec4(position(), 1.0f);
    return m;
}

} // namespace cagebreak
