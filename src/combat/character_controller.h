#pragma once
// A fighter's targeting and firing: its current target, its muzzles and its flame.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <vector>

namespace cagebreak {

class Character;
class GameObject;

class CharacterController : public Component {
public:
    Handle<Character> character;
    std::vector<Handle<GameObject>> shootPoints;
    // The flame of a flame thrower: an inactive child with a "ThrowFire" trigger and a Damage.
    Handle<GameObject> flame;
    Handle<Character> enemy;
    int nextShootPoint = 0;
    bool isThrowFire = false;

    // Prepares the flame's Damage: the owner and a fifteenth of its damage per physics step.
    void StartRun();
};

} // namespace cagebreak
