#pragma once
// A fighter's health: hits, going down, revival and held health items.

#include "platform/core/component.h"
#include "platform/core/handle.h"

#include <vector>

namespace cagebreak {

class Character;
class AIController;
class GameObject;
class Image;

class HealthController : public Component {
public:
    int maxHealth = 1000;
    float currentHealth = 1000;
    Handle<Character> character;
    Handle<GameObject> HeadUI;
    Handle<Image> fillHealth;
    Handle<Image> effectDownHealth;
    Handle<Image> effectUpHealth;
    float effectSpeed = 0.005f;
    bool isTakeDamage = false;
    Handle<AIController> aIController;
    bool isSuper = false;
    std::vector<Handle<GameObject>> healthItems;

    // Maximum health from the fighter's current stats, health full, bars reset.
    void StartRun();
    // Uses one carried item when the fighter has one and is below full health.
    void UsingHealthItem();
};

} // namespace cagebreak
