#pragma once
// A component of a fighter that hears what its hub (Character) is told: its name, its
// side and its team's mark. The hub sits at the bottom of the game and knows none of its
// parts' types; each part (the combat components, the head plate, the aim indicator)
// does its own share. Parts live on the hub's object or below it (the plate and the aim
// indicator are children), so the hub finds them by walking its own object.

#include "platform/core/component.h"

#include <string>

namespace cagebreak {

struct TeamMark;

class FighterPart : public Component {
public:
    // The fighter was named and levelled: the match starts for it.
    virtual void OnNamed(const std::string& /*name*/, const std::string& /*level*/) {}
    // The fighter is on the player's team; `isMine`: the player's own hero.
    virtual void OnTeamWithPlayer(bool /*isMine*/) {}
    // The team's mark was set or repainted; `mine`: the player's own hero.
    virtual void OnMarked(const TeamMark& /*mark*/, bool /*mine*/) {}
};

} // namespace cagebreak
