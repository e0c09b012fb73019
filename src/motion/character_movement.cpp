/*
 * Turns player input or an agent's motion into position, facing, animation and rigid-body mode.
 * Move and FollowAgent share one sequence: stop if down, let a roll run, clear an overdue shot,
 * then either turn to the target and fire, or run. A shot takes several steps: Aim stores the
 * target, Shoot raises shoting, and a later frame fires once the body faces the target.
 * EndShooting and EndRoll finish these actions, and deadlines checked every frame stand in when
 * they are not called.
 */
#include "motion/character_movement.h"

#include "combat/character_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "motion/ai_controller.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

#include <cmath>

namespace cagebreak {

namespace {
constexpr float kVDamp = 0.05f;
constexpr float kAimToleranceDegrees = 2.0f;

Vec3 RotateAboutUp(Vec3 v, float degrees) {
    return AngleAxis(degrees, vec::Up) * v;
}
} // namespace

// Zero degrees faces +z and 90 faces +x: a forward of (1, 0, 0) gives atan2(1, 0), which is 90.
float YawOf(const Transform& t) {
    Vec3 f = t.forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

// Moving locks height and tilt but leaves x, z and yaw free, so a running body can neither sink
// nor topple.
uint32_t ConstraintsOf(RigidMode mode) {
    switch (mode) {
    case RigidMode::Moving:
        return kFreezePositionY | kFreezeRotationX | kFreezeRotationZ;
    case RigidMode::Frozen:
        return kFreezeAll;
    case RigidMode::Rolling:
        return kFreezeNone;
    }
    return kFreezeAll;
}

void CharacterMovement::Start() {
    m_CamParentY = 0;
    m_Rigidbody = Handle<Rigidbody>(GetComponent<Rigidbody>());
    LastFootStepTime = world().time().time;
    nextShootTime = world().time().time;
}

bool CharacterMovement::IsDown() const {
    const Character* c = character.get();
    return c != nullptr && c->death;
}

void CharacterMovement::DampV(float value) {
    if (Animator* a = animator.get()) {
        a->SetFloat("V", value, kVDamp, world().time().dt());
    }
}

void CharacterMovement::SetVNow(float value) {
    if (Animator* a = animator.get()) {
        a->SetFloat("V", value);
    }
}

float CharacterMovement::AngleToTarget() const {
    Vec3 to = target - transform().position();
    to.y = 0;
    return Angle(transform().forward(), to);
}

// A 0.5 s clip triggered at 10.0 gets the deadline 11.0.
void CharacterMovement::ShotTriggered(float clipLength) {
    shotDeadline_ = world().time().time + static_cast<double>(clipLength) + 0.5;
}

void CharacterMovement::CheckShotTimeout() {
    // Needs trigerShoot, so a fighter still turning toward its target is not timed out; the
    // deadline covers only shots already fired.
    if (trigerShoot && shotDeadline_ >= 0 && world().time().time >= shotDeadline_) {
        shoting = false;
        trigerShoot = false;
        shotDeadline_ = -1;
    }
}

Animator* CharacterMovement::bodyAnimator() const {
    return animator.get();
}

AudioSource* CharacterMovement::voice() const {
    return Audio.get();
}

// The animator's trigger is reset too, or a "Shoot" not yet consumed could still play after the
// cancel.
void CharacterMovement::CancelShot() {
    shoting = false;
    trigerShoot = false;
    shotDeadline_ = -1;
    if (Animator* a = animator.get()) {
        a->ResetTrigger("Shoot");
    }
}

void CharacterMovement::PutOnFloor() {
    Vec3 p = transform().position();
    if (p.y != 0) {
        transform().SetPosition(Vec3(p.x, 0, p.z));
    }
}

LayerMask BodyMask(RigidMode mode) {
    // Held on the floor's plane, the body gets nothing from touching the floor (no push
    // along a frozen axis, so no friction either) but a contact to work out every step.
    return mode == RigidMode::Rolling ? kAllLayers : kAllLayers & ~LayerBit(kLayerFloor);
}

void CharacterMovement::SetRigidMode(RigidMode mode) {
    if (Rigidbody* rb = m_Rigidbody.get()) {
        rb->SetConstraints(ConstraintsOf(mode));
    }
    if (CapsuleCollider* body = GetComponent<CapsuleCollider>()) {
        body->SetCollisionMask(BodyMask(mode));
    }
}

// Despite its name, rigidIsFree is true while the body is frozen. It limits mode changes to the
// frames where motion starts or stops, and since it begins false, the first frame at rest freezes
// the body.
void CharacterMovement::UpdateRigidMode(float m, bool returnToFloor) {
    if (rigidIsFree && m > 0) {
        SetRigidMode(RigidMode::Moving);
        rigidIsFree = false;
    } else if (m == 0 && !rigidIsFree) {
        if (returnToFloor) {
            PutOnFloor();
        }
        SetRigidMode(RigidMode::Frozen);
        rigidIsFree = true;
    }
}

void CharacterMovement::RunningLook(Vec3 Direction) {
    if (Magnitude(Direction) < 0.25f) {
        return;
    }
    Vec3 dir = RotateAboutUp(Direction, m_CamParentY);
    Quat current = transform().rotation();
    Quat look = LookRotationOr(dir, current);
    // At runRotationSpeed 120 and a 1/60 s frame, t is 0.2, a fifth of the way to the new facing.
    // The cap keeps a long frame from turning past it.
    float t = std::min(1.0f, world().time().dt() * (runRotationSpeed * 0.1f));
    // Keep only the yaw; read from the facing, since Euler angles near a half turn may
    // come back as pitch and roll of 180.
    Vec3 facing = Lerp(current, look, t) * vec::Forward;
    float yaw = glm::degrees(std::atan2(facing.x, facing.z));
    transform().SetLocalEulerAngles(Vec3(0, yaw, 0));
}

void CharacterMovement::Move(Vec3 input) {
    if (IsDown()) {
        SetVNow(0);
        return;
    }
    if (StillRolling()) {
        return;
    }
    CheckShotTimeout();
    if (shoting) {
        RunningLook(Normalize(target - transform().position()));
        // Without the trigerShoot test the shot would be triggered again on every frame the body
        // stays on target.
        if (AngleToTarget() < kAimToleranceDegrees && !trigerShoot) {
            // The player's flame is one burst per press; a bot's brain clears its own.
            if (TriggerShot()) {
                shoting = false;
            }
        }
    } else {
        RunningLook(input);
        // Input is converted to the body's frame: with m_CamParentY 0 and the body at yaw 90,
        // input (1, 0, 0) becomes (0, 0, 1), straight ahead. The rotation below undoes this, so a
        // half-finished turn does not bend the path.
        Vec3 moveVector = RotateAboutUp(input, m_CamParentY - YawOf(transform()));
        float speed = 0;
        if (Character* c = character.get()) {
            if (CharacterStat* stat = c->characterStat.get()) {
                speed = stat->speed;
            }
        }
        // In the body's own frame; the net world displacement is `input` itself.
        Vec3 delta = transform().rotation() * moveVector * (speed * world().time().dt());
        if (Rigidbody* rb = m_Rigidbody.get(); rb != nullptr && rb->isActiveAndEnabled()) {
            rb->Move(delta);
        } else {
            transform().Translate(delta);
        }
        DampV(Magnitude(moveVector) > 0.00001f ? 1.0f : 0.0f);
    }
    UpdateRigidMode(Magnitude(input), true);
}

// For a gun, only the animation and the safety timer start here; a flame also starts its burst and
// is timed by kFlameSeconds instead of shotClipLength.
bool CharacterMovement::TriggerShot() {
    if (Animator* a = animator.get()) {
        a->SetTrigger("Shoot");
    }
    trigerShoot = true;
    Character* c = character.get();
    CharacterController* cc = c != nullptr ? c->characterController.get() : nullptr;
    if (cc != nullptr && cc->isThrowFire) {
        ShotTriggered(CharacterController::kFlameSeconds);
        cc->ThrowFire();
        return true;
    }
    ShotTriggered(shotClipLength);
    return false;
}

void CharacterMovement::Move_2(AIController& ai) {
    FollowAgent(ai, true, [this] { TriggerShot(); });
}

void CharacterMovement::FollowAgent(AIController& ai, bool returnToFloor, const std::function<void()>& fire) {
    // Returning before any SetSpeed call leaves a downed bot's agent at the zero speed that
    // AIController::Death gave it.
    if (IsDown()) {
        SetVNow(0);
        return;
    }
    NavAgent* agent = ai.agent.get();
    Vec3 v = agent != nullptr ? Normalize(agent->velocity()) : Vec3(0);
    // Copied before the roll check, so a rolling bot's body keeps following its agent.
    transform().SetPosition(ai.transform().position());
    if (StillRolling()) {
        return;
    }
    CheckShotTimeout();
    if (shoting) {
        DampV(0);
        RunningLook(Normalize(target - transform().position()));
        // The agent is held still while the body turns and shoots, or it would carry the body
        // along; the running branch restores the speed.
        if (agent != nullptr) {
            agent->SetSpeed(0);
        }
        if (AngleToTarget() < kAimToleranceDegrees && !trigerShoot) {
            fire();
        }
    } else {
        RunningLook(v);
        Vec3 moveVector = RotateAboutUp(v, m_CamParentY - YawOf(transform()));
        if (agent != nullptr) {
            agent->SetSpeed(ai.defaultSpeedAI);
        }
        DampV(Magnitude(moveVector) > 0.00001f ? 1.0f : 0.0f);
    }
    UpdateRigidMode(Magnitude(v), returnToFloor);
}

// Taking the body's own height keeps the turn level when the target stands higher or lower.
void CharacterMovement::Aim(Vec3 targetAim) {
    target = Vec3(targetAim.x, transform().position().y, targetAim.z);
}

// Only raises the flag; Move or FollowAgent fires later. The wait counts from this request, not
// from the shot: accepted at 10.0 with a 0.8 s wait, the next is accepted from 10.8.
void CharacterMovement::Shoot() {
    if (world().time().time < nextShootTime || IsDown()) {
        return;
    }
    shoting = true;
    nextShootTime = world().time().time + waitNextShoot;
}

void CharacterMovement::StartRoll(bool rootMotion) {
    // A second roll is refused while one runs, which also protects the saved rotation from being
    // overwritten halfway through.
    if (rolling || IsDown()) {
        return;
    }
    SetRigidMode(RigidMode::Rolling);
    rolling = true;
    // Marks the body as not frozen, so that EndRoll freezes it again.
    rigidIsFree = false;
    if (Animator* a = animator.get()) {
        if (rootMotion) {
            a->SetApplyRootMotion(true);
        }
        a->SetTrigger("Roll");
    }
    eulBeforeRoll = transform().rotation();
    rollDeadline_ = world().time().time + static_cast<double>(rollClipLength) + 0.5;
}

bool CharacterMovement::StillRolling() {
    if (rolling && rollDeadline_ >= 0 && world().time().time >= rollDeadline_) {
        EndRoll();
    }
    return rolling;
}

void CharacterMovement::Roll() {
    StartRoll(true);
}

// No root motion here: a bot's position comes from its agent, which FollowAgent copies every
// frame.
void CharacterMovement::Roll_2() {
    StartRoll(false);
}

void CharacterMovement::EndRoll() {
    bool wasRolling = rolling;
    rolling = false;
    PutOnFloor();
    // Only a roll in progress has a rotation to give back (a fighter downed standing
    // must not snap to an old facing).
    if (wasRolling) {
        transform().SetRotation(eulBeforeRoll);
    }
    if (Animator* a = animator.get()) {
        a->SetApplyRootMotion(false);
    }
    // Freezes a body that was rolling or running; if the fighter is still moving, the next
    // UpdateRigidMode switches it back to Moving.
    if (!rigidIsFree) {
        SetRigidMode(RigidMode::Frozen);
        rigidIsFree = true;
    }
}

void CharacterMovement::FootStep() {
    if (Footsteps.empty()) {
        return;
    }
    double now = world().time().time;
    // Contacts closer together than FootStepsRate share one sound: at 0.25 s, steps at 10.0 and
    // 10.1 play once.
    if (now < LastFootStepTime + static_cast<double>(FootStepsRate)) {
        return;
    }
    size_t index = 0;
    if (Footsteps.size() > 1) {
        index = static_cast<size_t>(world().random().RangeExclusive(0, static_cast<int>(Footsteps.size())).value_or(0));
    }
    if (AudioSource* a = Audio.get()) {
        a->PlayOneShot(Footsteps[index]);
    }
    LastFootStepTime = now;
}

} // namespace cagebreak
