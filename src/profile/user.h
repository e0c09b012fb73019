#pragma once
// The player profile. Its seven cloud keys are encoded in cloud_data.h.

#include <string>
#include <vector>

namespace cagebreak {

struct User {
    std::string userID;                         // the back-end's player id, after sign-in
    std::string username = "Player";            // placeholder until the back-end's display name arrives
    std::vector<std::string> hero_list{5, "0"}; // level text per hero id: "0" not owned, "1"-"3"
    int coin = 100;
    int diamond = 1000;
    int character_use = 0;
    int matchs = 0;
    std::string remove_ads; // empty until loaded: not "0", so no ad shows before that
    int day_last = 0;       // day of the year of the last daily reward; 0 never
};

} // namespace cagebreak

namespace cagebreak {

// Checked reads of hero-indexed profile data: every hero-id lookup goes through these,
// since ids and level texts come from stored data.

// The level of hero `heroId`: 0 when not owned, out of range or not a whole number (the
// last is logged). Levels above 3 read as 3.
int HeroLevel(const User& user, int heroId);
// The hero to play: `character_use` when it names one of `heroCount` templates; else the
// first owned hero among 0-3, else 0. In memory only: nothing is written back.
int ResolveCharacterUse(const User& user, int heroCount);
// Pads `hero_list` with "0" up to `heroCount` entries (in memory).
void PadHeroList(User& user, int heroCount);

} // namespace cagebreak
