#pragma once
// The game-wide object: the player profile, the tuning values and the bot names. It is
// created with the home scene, kept across the arena load, and the newest instance wins.

#include "platform/core/singleton.h"
#include "profile/cloud_data.h"
#include "profile/user.h"

#include <string>
#include <vector>

namespace cagebreak {

class GameManagerAll : public Component, public TitleTuning, public Singleton<GameManagerAll> {
public:
    User user;
    // Test-arena mode: the arena runs without sign-in (hero 5 at level 2, no cloud writes).
    // A scene setting, read when the object wakes; set it before activation.
    bool testArena = false;
    std::vector<std::string> names;

    void Awake() override;
    void OnDestroy() override;

    // Takes a random name out of `names` (each given once); when the list has run out,
    // "Bot" followed by `slot`.
    std::string TakeBotName(int slot);
};

} // namespace cagebreak
