#pragma once
// The result of a match as the match's own records give it: each team's rank and score,
// and per slot the fighter's name, kills, damage dealt and times downed. The result panel
// shows it and the command line prints it; neither reads the other.

#include "fighter/match_rules.h"

#include <array>
#include <string>

namespace cagebreak {

struct MatchResult {
    struct Row {
        std::string name; // empty for a slot with no fighter
        int kills = 0;
        int damage = 0;
        int downs = 0;
    };
    struct Team {
        int rank = 0;
        int score = 0; // whole points, as shown
        std::array<Row, kNumberMem> rows{};
    };
    std::array<Team, kNumberTeam> teams{};
    int playerTeam = 0;
};

// The ranking and the result table as text lines.
std::string ResultText(const MatchResult& result);

} // namespace cagebreak
