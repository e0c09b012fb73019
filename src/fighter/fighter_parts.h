#pragma once
// What the combat components ask of a fighter's movement, brain and the player's HUD,
// as interfaces of this layer: combat sits below movement and the HUD, so it reaches
// them through these (Handle::Query on the links it holds), never by their types.

#include "platform/core/component.h"
#include "platform/core/math.h"

#include <cstddef>

namespace cagebreak {

class Animator;
class AudioSource;

// The three rigid-body modes of a fighter's body.
enum class RigidMode { Moving, Frozen, Rolling };

// A fighter's movement (CharacterMovement).
class FighterMotion : public Component {
public:
    virtual void SetRigidMode(RigidMode mode) = 0;
    // The roll ends at once (going down).
    virtual void EndRoll() = 0;
    // Clears a pending shot and the "Shoot" trigger (death, revival).
    virtual void CancelShot() = 0;
    // The shot in progress is over: `shoting` off, and with `andTrigger` its trigger too.
    virtual void EndShooting(bool andTrigger) = 0;
    virtual Animator* bodyAnimator() const = 0;
    // Where the fighter's own sounds (shots, steps) play from.
    virtual AudioSource* voice() const = 0;
};

// A bot's brain (AIController).
class FighterBrain : public Component {
public:
    // Its body was put at `position` (the cage's placement): the agent goes along.
    virtual void PlaceAt(Vec3 position) = 0;
    virtual void Death() = 0;
    virtual void Relive() = 0;
};

// The player's HUD, as the player's own hero's combat parts fill it (GUIController).
class PlayerHud : public Component {
public:
    virtual void ShowCageTimer(bool shown) = 0;
    virtual void SetCageSeconds(int seconds) = 0;
    virtual void SetHealthItems(size_t count) = 0;
};

} // namespace cagebreak
