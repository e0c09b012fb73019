#pragma once
// Position, rotation and scale of a scene object, local to its parent.

#include "platform/core/math.h"

#include <cstdint>

namespace cagebreak {

class GameObject;

// Writes a transform's local pose on demand: an animator that has computed a pose and not
// written it yet. While one is set, every read or write of the transform (or a world pose
// below it) asks it to write first, so the deferred pose reads exactly as if it had been
// written when it was computed, and costs nothing when nobody reads it.
class PoseSource {
public:
    virtual void WritePendingPose() = 0;

protected:
    ~PoseSource() = default;
};

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return owner_; }
    Transform* parent() const;

    // Local space (relative to the parent).
    Vec3 localPosition() const {
        ResolvePose();
        return localPosition_;
    }
    Quat localRotation() const {
        ResolvePose();
        return localRotation_;
    }
    Vec3 localScale() const {
        ResolvePose();
        return localScale_;
    }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    Vec3 localEulerAngles() const { return QuatToEuler(localRotation()); }
    void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(EulerToQuat(degrees)); }

    // World space.
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    void SetPositionAndRotation(Vec3 p, Quat q);
    Vec3 eulerAngles() const { return QuatToEuler(rotation()); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(EulerToQuat(degrees)); }

    Vec3 forward() const { return rotation() * vec::Forward; }
    Vec3 right() const { return rotation() * vec::Right; }
    Vec3 up() const { return rotation() * vec::Up; }
    // Turns so forward points along `direction` (kept when it is zero).
    void SetForward(Vec3 direction);

    void Translate(Vec3 delta) { SetPosition(position() + delta); }
    // Rotates by Euler angles (degrees) in local space.
    void Rotate(Vec3 eulerDegrees);
    void LookAt(Vec3 target, Vec3 worldUp = vec::Up);

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return glm::inverse(rotation()) * world; }
    Mat4 localToWorld() const;

    // Counts writes to this transform; systems use it to notice game-set poses.
    uint32_t version() const { return version_; }

    // The object's parent changed (or it left its parent): the world pose is stale.
    void ParentChanged() { Invalidate(); }

    // `source` will write this local pose when it is next read or written (replacing any
    // source set before); this pose and those below it read as stale until then.
    void SetPoseSource(PoseSource& source);
    // Forgets `source` without writing (it wrote this pose itself, or is going away).
    void ClearPoseSource(const PoseSource& source) {
        if (source_ == &source) {
            source_ = nullptr;
        }
    }
    bool posePending() const { return source_ != nullptr; }
    // Has a pending source write now.
    void ResolvePose() const {
        if (source_ != nullptr) {
            PoseSource* s = source_;
            source_ = nullptr;
            s->WritePendingPose();
        }
    }

private:
    // Marks this pose and every descendant's stale. A stale pose's descendants are all
    // stale, so the walk stops at one.
    void Invalidate();
    // Brings the world pose up to date from the parent's, one level at a time.
    void Refresh() const;

    GameObject& owner_;
    Vec3 localPosition_{0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1};
    uint32_t version_ = 0;
    mutable PoseSource* source_ = nullptr;
    // The world pose, computed when first read after a change here or above.
    mutable bool stale_ = true;
    mutable Vec3 worldPosition_{0};
    mutable Quat worldRotation_{1, 0, 0, 0};
    mutable Vec3 worldScale_{1};
};

} // namespace cagebreak
