/*
 * Looks up the player's hero through the world's MatchEvents and takes the record from that hero,
 * so no hero means a null record, which ScreenName turns into "Robot".
 */
#include "hud/fight_feedback.h"

#include "fighter/character.h"
#include "fighter/match_events.h"
#include "fighter/score_amounts.h"

namespace cagebreak {

Character* PlayerHero(World& world) {
    return MatchEvents::Of(world).PlayerCharacter();
}

const FighterRecord* PlayerRecord(World& world) {
    Character* c = PlayerHero(world);
    return c != nullptr ? c->info.get() : nullptr;
}

std::string_view ScreenName(const FighterRecord* record) {
    if (record == nullptr || record->team == kRobotTeam || record->characterName.empty()) {
        return "Robot";
    }
    return record->characterName;
}

} // namespace cagebreak
