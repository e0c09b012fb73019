/*
 * Handles the waking, teardown and bot-name draw of the game-wide object; Awake has to run before
 * TakeBotName, since it fills the list that successful draws shrink.
 */
#include "profile/game_manager_all.h"

#include "platform/core/numbers.h"
#include "profile/bot_names.h"

#include <algorithm>

namespace cagebreak {

void GameManagerAll::Awake() {
    names = BuiltInBotNames();
    if (testArena) {
        maxCoinPerMatch = 200;
        int hero = std::max(testHero, 0);
        user.character_use = hero;
        // Holds 10 entries, or more for a higher hero: hero 5 gives 10, hero 12 gives 13, so the
        // index below stays in range.
        user.hero_list = std::vector<std::string>(static_cast<size_t>(std::max(hero + 1, 10)), "0");
        user.hero_list[static_cast<size_t>(hero)] = FormatInt(std::clamp(testLevel, 1, kMaxHeroLevel));
    }
    RegisterInstance(this);
    world().DontDestroyOnLoad(gameObject());
}

void GameManagerAll::OnDestroy() {
    UnregisterInstance(this);
}

std::string GameManagerAll::TakeBotName(int slot) {
    auto index = world().random().RangeExclusive(0, static_cast<int>(names.size()));
    if (!index) {
        return "Bot" + FormatInt(slot);
    }
    std::string name = names[static_cast<size_t>(*index)];
    names.erase(names.begin() + *index);
    return name;
}

} // namespace cagebreak
