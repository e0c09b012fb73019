#include "hud/fight_feedback.h"

#include "fighter/character.h"
#include "match/arena_manager.h"

namespace cagebreak {

Character* PlayerHero() {
    ArenaManager* am = ArenaManager::Instance();
    return am != nullptr ? am->playerCharacter.get() : nullptr;
}

const FighterRecord* PlayerRecord() {
    Character* c = PlayerHero();
    return c != nullptr ? c->info.get() : nullptr;
}

std::string ScreenName(const FighterRecord* record) {
    if (record == nullptr || record->team == kRobotTeam || record->characterName.empty()) {
        return "Robot";
    }
    return record->characterName;
}

} // namespace cagebreak
