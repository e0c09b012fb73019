/*
 * Builds the result as one string, giving each team a heading, column titles and a line per slot,
 * empty slots included.
 */
#include "fighter/match_result.h"

#include "platform/core/numbers.h"

#include <cstdio>

namespace cagebreak {

std::string ResultText(const MatchResult& result) {
    std::string out;
    char line[160];
    for (int t = 0; t < kNumberTeam; ++t) {
        const MatchResult::Team& team = result.teams[static_cast<size_t>(t)];
        std::snprintf(line, sizeof line, "team %d  rank #%d  score %d%s\n", t, team.rank, team.score,
                      t == result.playerTeam ? "  (player's team)" : "");
        out += line;
        std::snprintf(line, sizeof line, "  %-14s %6s %8s %7s\n", "name", "kills", "damage", "downed");
        out += line;
        for (const MatchResult::Row& row : team.rows) {
            // The widths 14, 6, 8 and 7 match the column titles above; change them together. A
            // longer name isn't cut to 14 but pushes its numbers right.
            std::snprintf(line, sizeof line, "  %-14s %6d %8d %7d\n", row.name.c_str(), row.kills, row.damage,
                          row.downs);
            out += line;
        }
    }
    return out;
}

} // namespace cagebreak
