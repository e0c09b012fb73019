/*
 * Turns a trauma level into an offset on the camera object and takes that offset back again.
 * StartShake keeps at most one ShakeRoutine going, which each frame swaps the previous offset for
 * a new one and lowers the trauma. The last position and rotation record what is currently added
 * to the camera, so Undo can subtract just that, both when the trauma runs out and when the
 * component is disabled.
 */
#include "hud/stress_receiver.h"

#include "platform/core/game_object.h"
#include "platform/core/transform.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

void StressReceiver::InduceStress(float Stress) {
    _trauma = std::clamp(_trauma + Stress, 0.f, 1.f);
}

float StressReceiver::Strength(float trauma, float exponent) {
    // pow(0, 0) is 1: without this an exponent of 0 would shake forever with no trauma.
    if (!(trauma > 0)) {
        return 0;
    }
    return std::clamp(std::pow(std::min(trauma, 1.f), exponent), 0.f, 1.f);
}

float StressReceiver::StressAtDistance(float distance, float nearStress, float radius) {
    // The negated tests also send a NaN radius or distance to 0, and a radius of 0 never reaches
    // the division.
    if (!(radius > 0) || !(distance < radius)) {
        return 0;
    }
    // Falls off linearly: nearStress 1 and radius 10 give 0.75 at distance 2.5.
    return nearStress * (1 - std::max(distance, 0.f) / radius);
}

void StressReceiver::StartShake() {
    if (const GameObject* at = exPos.get(); at != nullptr && explosive.build) {
        world().Instantiate(explosive, at->transform().position() + Vec3(0, kExplosionHeight, 0), IdentityQuat());
    }
    // A second routine would fade the shared trauma twice as fast.
    if (!IsRoutineRunning(routine_)) {
        routine_ = StartRoutine(ShakeRoutine());
    }
}

void StressReceiver::Undo() {
    if (GameObject* cam = cameraM.get()) {
        Transform& t = cam->transform();
        t.SetLocalPosition(t.localPosition() - _lastPosition);
        t.SetLocalEulerAngles(t.localEulerAngles() - _lastRotation);
    }
    _lastPosition = Vec3(0);
    _lastRotation = Vec3(0);
}

void StressReceiver::OnDisable() {
    // Deactivation ends the routine for good; take its offset back with it.
    if (_lastPosition != Vec3(0) || _lastRotation != Vec3(0)) {
        Undo();
    }
}

Routine StressReceiver::ShakeRoutine() {
    for (;;) {
        float strength = Strength(_trauma, TraumaExponent);
        if (strength > 0) {
            Vec3 previousPosition = _lastPosition;
            Vec3 previousRotation = _lastRotation;
            auto t = static_cast<float>(world().time().time * kNoiseRate);
            // Recentres the noise around 0 so the shake goes both ways; each of the six axis
            // values below reads its own track.
            auto track = [t](float axis) { return 2 * PerlinNoise(axis, t) - 1; };
            _lastPosition = MaximumTranslationShake * Vec3(track(0), track(1), track(2)) * strength;
            _lastRotation = MaximumAngularShake * Vec3(track(3), track(4), track(5)) * strength;
            if (GameObject* cam = cameraM.get()) {
                Transform& tr = cam->transform();
                tr.SetLocalPosition(tr.localPosition() + _lastPosition - previousPosition);
                tr.SetLocalEulerAngles(tr.localEulerAngles() + _lastRotation - previousRotation);
            }
            _trauma = std::clamp(_trauma - world().time().dt(), 0.f, 1.f);
        } else {
            // Stopping takes two passes: the first without strength undoes the offset, the next
            // finds it zero and ends. Stress added in between is picked up by the same routine.
            if (_lastPosition == Vec3(0) && _lastRotation == Vec3(0)) {
                co_return;
            }
            Undo();
        }
        co_await NextFrame{};
    }
}

} // namespace cagebreak
