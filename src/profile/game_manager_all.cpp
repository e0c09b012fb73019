#include "profile/game_manager_all.h"

#include "platform/core/numbers.h"
#include "profile/bot_names.h"

namespace cagebreak {

void GameManagerAll::Awake() {
    names = BuiltInBotNames();
    if (testArena) {
        maxCoinPerMatch = 200;
        user.character_use = 5;
        user.hero_list = std::vector<std::string>(10, "0");
        user.hero_list[5] = "2";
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
