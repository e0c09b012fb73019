/*
 * Turns a level into a row shared by the three tables and copies that row into the current values.
 */
#include "fighter/character_stat.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <algorithm>

namespace cagebreak {

void CharacterStat::SetLevel(int lev) {
    size_t rows = std::min({speeds.size(), damages.size(), maxHealths.size()});
    if (rows == 0) {
        log::Warning("SetLevel: '" + gameObject().name() + "' has no level tables; values kept");
        return;
    }
    // Low levels are caught before the cast: level 0 would otherwise wrap to a huge index and
    // select the last row.
    size_t index = lev <= 1 ? 0 : static_cast<size_t>(lev - 1);
    if (index >= rows) {
        log::Warning("SetLevel: level " + FormatInt(lev) + " is beyond the tables of '" + gameObject().name() +
                     "'; using the last row");
        index = rows - 1;
    }
    speed = speeds[index];
    damage = damages[index];
    maxHealth = maxHealths[index];
}

} // namespace cagebreak
