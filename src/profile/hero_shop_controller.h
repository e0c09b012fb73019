#pragma once
// The preview hero's weapon on a turntable: its shot animation's events fire projectiles
// from the muzzles in turn, or switch a flame on and off.

#include "platform/audio/clips.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/world.h"

#include <optional>
#include <vector>

namespace cagebreak {

class AudioSource;
class GameObject;
class MessageTable;

class HeroShopController : public Component {
public:
    // A projectile that removes itself (unset for a flame thrower).
    std::optional<Template> bulletPrefap;
    // The flame thrower's flame: a child switched on and off (empty for a gun).
    Handle<GameObject> flame;
    std::vector<Handle<GameObject>> shotPoint; // muzzles
    std::optional<SoundId> shootSound;
    Handle<AudioSource> audio; // found on the hero when it wakes
    int shotIndex = 0;         // next muzzle

    void Awake() override;

    // "_Shoot": a projectile from the next muzzle, and the sound.
    void Shoot();
    // "_Throw": the flame on, and the sound.
    void Throw();
    // "_EndThrow": the flame off.
    void EndThrow();
    // "_EndShoot": back to the first muzzle.
    void EndShoot();

    static void BindMessages(MessageTable& messages);
};

} // namespace cagebreak
