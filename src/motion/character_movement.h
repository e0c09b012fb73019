#pragma once
// A fighter's movement: running, turning, shot pacing, the roll, footsteps and the three
// rigid-body modes (moving, frozen, rolling). The player's controls call Move every
// frame; a bot's brain moves an agent and calls Move_2, which puts the body on it.

#include "fighter/fighter_parts.h"
#include "platform/audio/clips.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/pool.h"
#include "platform/physics/physics.h"

#include <functional>
#include <vector>

namespace cagebreak {

class AIController;
class Animator;
class AudioSource;
class Character;
class Rigidbody;
class Transform;

// Constraint sets of the three modes.
uint32_t ConstraintsOf(RigidMode mode);
// The body's collision mask in a mode: the floor only while it rolls, free on every axis.
LayerMask BodyMask(RigidMode mode);
// Heading about the vertical axis in degrees, from the facing (robust near half turns).
float YawOf(const Transform& t);

class CharacterMovement : public FighterMotion {
public:
    Handle<Character> character;
    Handle<Animator> animator;
    Handle<Rigidbody> m_Rigidbody;
    float runRotationSpeed = 120;
    float m_CamParentY = 0;
    bool shoting = false;
    bool trigerShoot = false;
    Vec3 target{0};
    std::vector<SoundId, pool::Allocator<SoundId>> Footsteps; // pooled: robots spawn all match
    Handle<AudioSource> Audio;
    float FootStepsRate = 0.25f;
    double LastFootStepTime = 0;
    // Seconds between two shots (the player's hero gets 0.5 at the start of a match).
    float waitNextShoot = 0.8f;
    double nextShootTime = 0;
    bool rolling = false;
    bool rigidIsFree = false;
    Quat eulBeforeRoll = IdentityQuat();
    // Length of the shot clip (flame throwers: the flame's 3 s). A shot whose end event
    // never comes (clip cut off by a death or a roll) is cleared this long plus 0.5 s
    // after its trigger, so the fighter never stops shooting for good.
    float shotClipLength = 0.5f;
    // Length of the roll clip; a roll whose end event never comes ends this long plus
    // 0.5 s after it began.
    float rollClipLength = 0.6f;

    void Start() override;

    void Move(Vec3 input);
    virtual void Move_2(AIController& ai);
    void Aim(Vec3 targetAim);
    void Shoot();
    void RunningLook(Vec3 Direction);
    void Roll();
    void Roll_2();
    // "_EndRoll": the roll clip's end event; also called when the fighter goes down.
    void EndRoll() override;
    // "FootStep": the run cycle's foot contacts.
    void FootStep();

    void SetRigidMode(RigidMode mode) override;
    void CancelShot() override;
    void EndShooting(bool andTrigger) override {
        shoting = false;
        if (andTrigger) {
            trigerShoot = false;
        }
    }
    Animator* bodyAnimator() const override;
    AudioSource* voice() const override;

protected:
    // Puts the body on the brain's agent, turns it and paces the shot; `fire` starts a
    // shot once the body faces its target (the body's animator, or a robot's guns).
    void FollowAgent(AIController& ai, bool returnToFloor, const std::function<void()>& fire);
    bool IsDown() const;
    // Sets "V" toward `value` with the 0.05 s damping.
    void DampV(float value);
    void SetVNow(float value);
    // Angle in degrees between the body's facing and the aim point.
    float AngleToTarget() const;
    // The "Shoot" trigger was set now: arm the safety timer.
    void ShotTriggered(float clipLength);
    // Fires the aimed shot: the shoot animation, then a flame burst or the gun's shot.
    // True for a flame.
    bool TriggerShot();
    // Clears the flags of a shot whose end event is overdue.
    void CheckShotTimeout();
    void PutOnFloor();
    // Rigid-body mode from the move vector's length; `returnToFloor` for hero fighters.
    void UpdateRigidMode(float m, bool returnToFloor);
    void StartRoll(bool rootMotion);
    // Ends a roll whose end event is overdue; true while the roll goes on.
    bool StillRolling();

    double shotDeadline_ = -1;
    double rollDeadline_ = -1;
};

} // namespace cagebreak
