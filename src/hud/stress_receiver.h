#pragma once
// The trauma shake: stress raises a trauma level in [0, 1] that fades by one per second of
// game time; while it lasts, the shaken camera object is offset by smooth noise scaled by
// trauma ^ TraumaExponent. Only the change of the offset is applied each frame, so the
// shake adds to whatever else moves the object and leaves nothing behind when it stops.
//
// A visible shake needs trauma first, then the routine: call Shake(stress) (or
// InduceStress and then StartShake). One routine runs at a time, so the trauma fades at
// its one-per-second rate however often a shake is started.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/core/scheduler.h"
#include "platform/core/world.h"

namespace cagebreak {

class GameObject;

class StressReceiver : public Component {
public:
    static constexpr float kNoiseRate = 25;         // noise track speed per second of game time
    static constexpr float kExplosionHeight = 1.5f; // the effect is made this far above exPos

    float _trauma = 0;
    Vec3 _lastPosition{0}; // position offset applied in the last shaken frame
    Vec3 _lastRotation{0}; // rotation offset (Euler degrees) applied in the last shaken frame
    float TraumaExponent = 1;
    Vec3 MaximumAngularShake{5, 5, 5};                 // degrees per axis
    Vec3 MaximumTranslationShake{0.75f, 0.75f, 0.75f}; // world units per axis
    Handle<GameObject> cameraM;                        // the object shaken, in its local pose
    Handle<GameObject> exPos;                          // the explosion is made above this point
    Template explosive;                                // the explosion effect; empty: none
    Handle<GameObject> endGameCanvas;                  // laid out in the scene, not used here
    int showEndGameTeam = 0;                           // laid out in the scene, not used here

    // Adds stress to the trauma, clamped to [0, 1] (negative stress calms it).
    void InduceStress(float Stress);
    // Makes the explosion above exPos and runs the shake while there is trauma or an
    // offset to undo.
    void StartShake();
    // The usual call from a blast: stress, then the shake.
    void Shake(float stress) {
        InduceStress(stress);
        StartShake();
    }
    bool shaking() const { return IsRoutineRunning(routine_); }

    // trauma ^ exponent within [0, 1]; no trauma is no shake, whatever the exponent.
    static float Strength(float trauma, float exponent);
    // The stress of a blast `distance` away: `nearStress` at the blast, nothing beyond `radius`.
    static float StressAtDistance(float distance, float nearStress, float radius);

    void OnDisable() override;

private:
    Routine ShakeRoutine();
    void Undo();

    RoutineId routine_{};
};

} // namespace cagebreak
