#include "fighter/match_events.h"

namespace cagebreak {

MatchEvents& MatchEvents::Of(World& world) {
    if (MatchEvents* e = world.GetSystem<MatchEvents>()) {
        return *e;
    }
    return world.AddSystem<MatchEvents>();
}

} // namespace cagebreak
