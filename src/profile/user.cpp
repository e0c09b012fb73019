/*
 * Reads hero levels and the hero in use from stored profile data that may hold bad ids or texts.
 * ResolveCharacterUse searches through HeroLevel, so an unreadable level counts as not owned there
 * too.
 */
#include "profile/user.h"

#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <algorithm>

namespace cagebreak {

int HeroLevel(const User& user, int heroId) {
    if (heroId < 0 || static_cast<size_t>(heroId) >= user.hero_list.size()) {
        return 0;
    }
    auto level = ParseInt(user.hero_list[static_cast<size_t>(heroId)]);
    if (!level || *level < 0) {
        log::Warning("hero " + FormatInt(heroId) + " has an unreadable level; counted as not owned");
        return 0;
    }
    return std::min(*level, 3);
}

int ResolveCharacterUse(const User& user, int heroCount) {
    if (user.character_use >= 0 && user.character_use < heroCount) {
        return user.character_use;
    }
    log::Warning("the hero in use (" + FormatInt(user.character_use) + ") has no template; falling back");
    // Bounding by heroCount keeps the fallback on heroes with templates: with two templates only
    // ids 0 and 1 are tried.
    for (int id = 0; id < std::min(4, heroCount); ++id) {
        if (HeroLevel(user, id) > 0) {
            return id;
        }
    }
    return 0;
}

void PadHeroList(User& user, int heroCount) {
    if (heroCount > 0 && user.hero_list.size() < static_cast<size_t>(heroCount)) {
        user.hero_list.resize(static_cast<size_t>(heroCount), "0");
    }
}

} // namespace cagebreak
