/*
 * Finds or creates a world's match hooks, and names a bot through its hook or, failing that, by
 * slot.
 */
#include "fighter/match_events.h"

#include "platform/core/numbers.h"

namespace cagebreak {

MatchEvents& MatchEvents::Of(World& world) {
    if (MatchEvents* e = world.GetSystem<MatchEvents>()) {
        return *e;
    }
    return world.AddSystem<MatchEvents>();
}

std::string MatchEvents::BotName(int slot) const {
    return botName ? botName(slot) : "Bot" + FormatInt(slot);
}

} // namespace cagebreak
