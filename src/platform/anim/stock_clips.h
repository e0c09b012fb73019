#pragma once
// Procedural clips for fighters, built from curves on the standard part names, so that
// the renderer and windowless runs share one pose source. Templates pick and tune them;
// the event names are the caller's (the build checks them against the MessageTable).

#include "platform/anim/animator.h"

#include <string>

namespace cagebreak::stock {

// Part names the clips move; a fighter's mesh objects carry these names.
inline constexpr const char* kBody = "Body";
inline constexpr const char* kHead = "Head";
inline constexpr const char* kArmL = "ArmL";
inline constexpr const char* kArmR = "ArmR";
inline constexpr const char* kLegL = "LegL";
inline constexpr const char* kLegR = "LegR";

// Standing still: a slow breathing bob of the body.
AnimationClip IdleClip(std::string name = "Idle");
// One run cycle (looping): legs and arms swing in opposition, the body bobs; `footStep`
// (if not empty) fires at each foot's contact.
AnimationClip RunClip(std::string name = "Run", float cycle = 0.6f, std::string footStep = "");
// A shot: arms raise and recoil; `fireEvent` at fireTime, `endEvent` at the end.
AnimationClip ShotClip(std::string name = "Shoot", float fireTime = 0.1f, float duration = 0.35f,
                       std::string fireEvent = "", std::string endEvent = "");
// A forward roll carrying root motion of `distance` along the local forward axis; the
// body turns once about its right axis; `endEvent` fires at the end.
AnimationClip RollClip(std::string name = "Roll", float distance = 4.0f, float duration = 0.6f,
                       std::string endEvent = "");
// Falling over backwards and lying still (not looping: holds its end pose while the state
// lasts).
AnimationClip FallClip(std::string name = "Death", float duration = 0.8f);
// Getting up from lying down.
AnimationClip StandUpClip(std::string name = "StandUp", float duration = 0.8f);

} // namespace cagebreak::stock
